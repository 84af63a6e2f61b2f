// Fuzz target: the registry store file as it is read back (any bytes on
// disk), and command-line splitting of stored service command lines.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"

using namespace qiro::win32;

namespace {

// A platform root of its own, removed at the end of the run.
struct Root {
  std::string folder, storeFile;
  Root() {
    char tmpl[] = "/tmp/qiro-store-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    folder = tmpl;
    setenv("QIRO_ROOT", folder.c_str(), 1);
    for (const char* dir : {"/var", "/var/lib", "/var/lib/qiro", "/var/lib/qiro/registry"})
      mkdir((folder + dir).c_str(), 0700);
    storeFile = folder + "/var/lib/qiro/registry/machine.json";
  }
  ~Root() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const std::string& StoreFile() {
  static const Root root;
  return root.storeFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(StoreFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  for (const char16_t* key : {u"SOFTWARE\\X", u"software\\x\\y", u""}) {
    char16_t small[2];
    char16_t large[256];
    DWORD type = 0, size1 = sizeof(small), size2 = sizeof(large);
    SHGetValueW(HKEY_LOCAL_MACHINE, key, u"v", &type, small, &size1);
    SHGetValueW(HKEY_LOCAL_MACHINE, key, u"v", &type, large, &size2);
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) == 0) {
      DWORD needed = 0;
      RegQueryValueExW(h, u"", nullptr, &type, nullptr, &needed);
      RegCloseKey(h);
    }
  }
  std::u16string line(size / 2, u'\0');
  if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);
  CommandLineToArgv(line);
  return 0;
}
