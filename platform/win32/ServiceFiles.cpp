/*
 * Maps service names to their files, tells from a lock whether a service process is alive, and
 * turns its status into a JSON record and back. Names are lowercased on the way to a path, so
 * spellings that differ only in case share the same files. The record holds just the last report
 * and can outlive its process; the lock is what shows that the process still runs.
 */
#include "platform/win32/ServiceFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/text/Text.h"
#include "platform/win32/PlatformRoot.h"

namespace qiro::win32::detail {

bool IsValidServiceName(std::u16string_view name) {
  // The length counts UTF-16 units: 80 pass, 81 fail. Refusing a leading dot also rules out "."
  // and "..".
  if (name.empty() || name.size() > 80 || name.front() == u'.') return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'/' || c == u'\\' || c == 0x7F) return false;
  return true;
}

std::string ServiceDatabaseFolder() { return PlatformPath("var/lib/qiro/services"); }

std::string ServiceRecordPath(std::u16string_view name) {
  return ServiceDatabaseFolder() + "/" + text::Utf16ToUtf8(text::ToLowerCopy(name)) + ".json";
}

std::string ServiceRunFolder(std::u16string_view name) {
  return PlatformPath("run/qiro/services/" + text::Utf16ToUtf8(text::ToLowerCopy(name)));
}

bool IsServiceProcessAlive(const std::string& runFolder) {
  int fd = open(ServiceLockPath(runFolder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock fails with EWOULDBLOCK only against an exclusive holder, so simultaneous checks
  // do not mistake each other for the service.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

void WriteServiceStatus(const std::string& runFolder, const SERVICE_STATUS& s) {
  nlohmann::json record = {
      {"serviceType", s.dwServiceType},
      {"currentState", s.dwCurrentState},
      {"controlsAccepted", s.dwControlsAccepted},
      {"win32ExitCode", s.dwWin32ExitCode},
      {"serviceSpecificExitCode", s.dwServiceSpecificExitCode},
      {"checkPoint", s.dwCheckPoint},
      {"waitHint", s.dwWaitHint},
      {"pid", getpid()},
  };
  WriteFileAtomically(ServiceStatusPath(runFolder), record.dump() + "\n", 0644);
}

std::optional<SERVICE_STATUS> ReadServiceStatus(const std::string& runFolder) {
  std::ifstream in(ServiceStatusPath(runFolder));
  if (!in) return std::nullopt;
  // Parsing without exceptions: broken text gives a discarded value, which the object check below
  // turns into nullopt.
  nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto get = [&](const char* key) -> DWORD {
    auto it = record.find(key);
    // A missing, negative or non-numeric field reads as 0 and the rest of the record is still
    // used.
    return it != record.end() && it->is_number_unsigned() ? it->get<DWORD>() : 0;
  };
  SERVICE_STATUS s;
  s.dwServiceType = get("serviceType");
  s.dwCurrentState = get("currentState");
  s.dwControlsAccepted = get("controlsAccepted");
  s.dwWin32ExitCode = get("win32ExitCode");
  s.dwServiceSpecificExitCode = get("serviceSpecificExitCode");
  s.dwCheckPoint = get("checkPoint");
  s.dwWaitHint = get("waitHint");
  return s;
}

}  // namespace qiro::win32::detail
