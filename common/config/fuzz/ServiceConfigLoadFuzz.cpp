// The administrator's load of the service configuration file: reading, repair,
// descrambling and the write back take any file content, and what a load
// writes is a fixed point: loading it again, and saving, write the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/config/SafeFile.h"
#include "common/config/ServiceConfig.h"

namespace {

// A folder of its own, on tmpfs when there is one (every save fsyncs), which
// is also the platform root: no key file there, so the built-in key is used.
struct Site {
  std::string folder;
  Site() {
    std::string pattern =
        (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/qiro-cfg-fuzz-XXXXXX");
    if (::mkdtemp(pattern.data())) folder = pattern;
    ::setenv("QIRO_ROOT", folder.c_str(), 1);
  }
  ~Site() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string File() const { return folder + "/QiroOPCService.cfg"; }
};

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = size == 0 || ::write(fd, data, size) == ssize_t(size);
  return ::close(fd) == 0 && ok;
}

std::string Content(const std::string& path) {
  const qiro::FileContent content = qiro::ReadWholeFile(path, size_t(64) << 20);
  return content.status == qiro::FileReadStatus::Ok ? content.bytes : std::string("<unreadable>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Site site;
  if (site.folder.empty() || !WriteFile(site.File(), data, size)) return 0;

  qiro::ServiceConfigHolder first(site.File());
  qiro::LoadServiceConfigDocument(first);
  if (!first.writtenAtLoad) return 0;  // a text the service would not read is left as it was
  const std::string written = Content(site.File());

  qiro::ServiceConfigHolder second(site.File());
  qiro::LoadServiceConfigDocument(second);
  if (!second.writtenAtLoad || Content(site.File()) != written) __builtin_trap();
  if (!qiro::SaveServiceConfigDocument(second) || Content(site.File()) != written) __builtin_trap();
  return 0;
}
