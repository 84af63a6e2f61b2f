// A temporary program folder with a "lang" folder and a platform root of its
// own, for the language tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/Text.h"
#include "platform/win32/Registry.h"

namespace qiro::admin::test {

class LangFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X's in place with the name it made.
    char pattern[] = "/tmp/qiro-lang-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("QIRO_ROOT", (root_ / "root").c_str(), 1);
    std::filesystem::create_directories(root_ / "bin" / "lang");
  }
  // The variable is process-wide, so it is removed together with the folder it points into.
  void TearDown() override {
    unsetenv("QIRO_ROOT");
    std::filesystem::remove_all(root_);
  }

  std::u16string ProgramPath() const { return text::Utf8ToUtf16((root_ / "bin" / "QiroOPCAdmin").string()); }
  std::filesystem::path LangPath(const std::string& name) const { return root_ / "bin" / "lang" / name; }
  // Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement, so
  // the file is complete on return.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(LangPath(name), std::ios::binary) << content;
  }
  // `value` counts only for REG_SZ; another type stores the DWORD 7 instead. `subkey` is appended
  // as it stands and must bring its own leading backslash. A failed ASSERT leaves only this
  // helper, not the calling test.
  void SetRegistry(const char16_t* value, win32::DWORD type = win32::REG_SZ, const std::u16string& subkey = u"") {
    win32::HKEY key = nullptr;
    std::u16string path = u"Software\\Qiro\\5.0\\lang" + subkey;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, win32::KEY_WRITE, nullptr,
                                     &key, nullptr),
              0);
    if (type == win32::REG_SZ) {
      std::u16string text(value);
      // The size is in bytes and includes the terminating zero: "en" takes (2 + 1) * 2 = 6.
      win32::RegSetValueExW(key, u"lang", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(text.c_str()),
                            static_cast<win32::DWORD>((text.size() + 1) * 2));
    } else {
      win32::DWORD number = 7;
      win32::RegSetValueExW(key, u"lang", 0, win32::REG_DWORD, reinterpret_cast<const win32::BYTE*>(&number), 4);
    }
    win32::RegCloseKey(key);
  }

  std::filesystem::path root_;
};

}  // namespace qiro::admin::test
