// Reader of the service configuration file "QiroOPCService.cfg" in the data
// folder: the layer list, the log settings, the write period and the command
// server settings. The service never writes the file.
#pragma once

#include <optional>
#include <string>

namespace qiro::service {

struct ServiceObject;

inline constexpr char16_t kServiceConfigFileName[] = u"QiroOPCService.cfg";

// Reads the file in the data folder (nothing when the folder cannot be had).
void LoadServiceConfig(ServiceObject& service);
// The same with the file's path given; no path: no file is read.
void LoadServiceConfigFile(ServiceObject& service, const std::optional<std::u16string>& path);

}  // namespace qiro::service
