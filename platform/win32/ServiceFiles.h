// Where the service control manager keeps its files, and the status record
// both sides share (not a public header).
#pragma once

#include <optional>
#include <string>

#include "platform/win32/Services.h"

namespace qiro::win32::detail {

constexpr char kServiceNameEnv[] = "QIRO_SERVICE_NAME";
constexpr char kServiceReadyFdEnv[] = "QIRO_SERVICE_READY_FD";

// False for names that cannot be a file name (empty, '/', '\\', leading '.',
// control characters, longer than 80).
bool IsValidServiceName(std::u16string_view name);
std::string ServiceDatabaseFolder();
std::string ServiceRecordPath(std::u16string_view name);
std::string ServiceRunFolder(std::u16string_view name);
inline std::string ServiceLockPath(const std::string& runFolder) { return runFolder + "/lock"; }
inline std::string ServiceSocketPath(const std::string& runFolder) { return runFolder + "/control.sock"; }
inline std::string ServiceStatusPath(const std::string& runFolder) { return runFolder + "/status.json"; }

// True while the service process holds its lock.
bool IsServiceProcessAlive(const std::string& runFolder);
void WriteServiceStatus(const std::string& runFolder, const SERVICE_STATUS& status);
std::optional<SERVICE_STATUS> ReadServiceStatus(const std::string& runFolder);

// Called by a service's process once it no longer holds its lock: the
// record goes when the service was deleted while it ran.
void ForgetServiceIfDeleted(std::u16string_view name);

// Control request and reply on the socket.
struct ControlReply {
  DWORD error;
  SERVICE_STATUS status;
};

}  // namespace qiro::win32::detail
