// The service manager's JSON records as they are read back (any bytes on
// disk): the service record behind OpenServiceW / QueryServiceConfigW and the
// status record behind QueryServiceStatus, of a service whose process holds
// its lock (odd input sizes) or has ended (even ones).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/ServiceFiles.h"
#include "platform/win32/Services.h"

using namespace qiro::win32;

namespace {

constexpr char16_t kName[] = u"QiroFuzz";

struct Site {
  std::string root, record, runFolder;
  Site() {
    char pattern[] = "/tmp/qiro-service-records-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root = pattern;
    setenv("QIRO_ROOT", root.c_str(), 1);
    record = detail::ServiceRecordPath(kName);
    runFolder = detail::ServiceRunFolder(kName);
    std::error_code ec;
    std::filesystem::create_directories(detail::ServiceDatabaseFolder(), ec);
    std::filesystem::create_directories(runFolder, ec);
  }
  ~Site() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Site site;
  if (site.root.empty()) return 0;
  Write(site.record, data, size);
  Write(detail::ServiceStatusPath(site.runFolder), data, size);
  int lock = -1;
  if (size % 2) {
    lock = open(detail::ServiceLockPath(site.runFolder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
  }

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, kName, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (service) {
    QUERY_SERVICE_CONFIGW config;
    (void)QueryServiceConfigW(service, &config);
    SERVICE_STATUS status;
    (void)QueryServiceStatus(service, &status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  (void)detail::ReadServiceStatus(site.runFolder);

  if (lock >= 0) close(lock);
  return 0;
}
