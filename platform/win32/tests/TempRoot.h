// A platform root of its own for one test: a fresh temporary folder set as
// QIRO_ROOT, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qiro::win32::testing {

class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qiro-root-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    setenv("QIRO_ROOT", path_.c_str(), 1);
  }
  ~TempRoot() {
    unsetenv("QIRO_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Folder of the running test program (where the fixtures are built).
inline std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

}  // namespace qiro::win32::testing
