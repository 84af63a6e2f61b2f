// Reader of the service configuration file "QiroOPCService.cfg" in the data
// folder: the layer list, the log settings, the write period and the command
// server settings. The service never writes the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiro::service {

struct ServiceObject;

inline constexpr char16_t kServiceConfigFileName[] = u"QiroOPCService.cfg";

// Reads the file in the data folder (nothing when the folder cannot be had).
// A file that is there but not read gives the level-1 line "Configuration
// \"path\" not read: reason" in the daily log and on stderr, whatever the
// log settings.
void LoadServiceConfig(ServiceObject& service);
// The same with the file's path given; no path: no file is read.
void LoadServiceConfigFile(ServiceObject& service, const std::optional<std::u16string>& path);
// What a load takes from the file's bytes: the layer list (through the
// service's seam) and the settings. Bytes that are no document of the
// service (empty, not text, UTF-16 of an odd length, nested too deep,
// without "OPC-Layers" and "OPC-Config") change nothing: the result says
// why; empty when read.
std::u16string ReadServiceConfigBytes(ServiceObject& service, std::string_view bytes);

// The log folder of a service run: "$QIRO_ROOT/var/log/QiroOPCService", the
// platform's place for the logs of a daemon, in the role of the folder
// QiroOPCService beside the program. Used when it exists.
std::u16string ServiceLogFolder();
// Makes that folder, owner-only, when it is missing; true when it exists.
bool CreateServiceLogFolder();

}  // namespace qiro::service
