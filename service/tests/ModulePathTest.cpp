// Names resolved against the program folder.
#include <gtest/gtest.h>

#include <optional>

#include "platform/text/Text.h"
#include "service/ModulePath.h"

namespace qiro::service {
namespace {

using text::U;
using text::Utf16ToUtf8;

// Checks how a name from the settings becomes a full path. ResolveModulePath works from a given
// program path, so the table needs no real files; MakeModulePath does the same from the path of
// the running program. Relative names start in the program folder, backslashes in them become
// slashes, and absolute, share and drive paths stay as they are.
TEST(MakeModulePath, Table) {
  const std::u16string program = u"/opt/qiro/bin/QiroOPCService";
  const std::string longName(300, 'a');
  // The longest result allowed has 259 characters: 14 for the folder and 245 for the name. One
  // more is refused.
  const std::string fits(259 - 14, 'b');  // "/opt/qiro/bin/" is 14 characters
  struct Case {
    std::string name;
    // nullopt means refused. Three dots climb two folders, as "../.." would, but four dots are
    // refused even where "../../.." still reaches the root.
    std::optional<std::string> want;
  } cases[] = {
      {"", "/opt/qiro/bin/"},
      {".", "/opt/qiro/bin/"},
      {"..", "/opt/qiro/"},
      {"...", "/opt/"},
      {"....", std::nullopt},
      {"../../..", "/"},
      {"../../../x", "/x"},
      {"../../../../x", std::nullopt},  // above the root
      {"..../x", std::nullopt},
      {"QiroOPCService", "/opt/qiro/bin/QiroOPCService"},
      {"certs/key.pem", "/opt/qiro/bin/certs/key.pem"},
      {"certs\\key.pem", "/opt/qiro/bin/certs/key.pem"},
      {"a/b/", "/opt/qiro/bin/a/b/"},
      {"a//b", "/opt/qiro/bin/a/b"},
      {"./a/../b", "/opt/qiro/bin/b"},
      {"a/b/.../c", "/opt/qiro/bin/c"},
      {"..\\share\\x", "/opt/qiro/share/x"},
      {"/etc/qiro/key.pem", "/etc/qiro/key.pem"},
      {"\\\\server\\share\\key.pem", "\\\\server\\share\\key.pem"},
      {"C:\\certs\\key.pem", "C:\\certs\\key.pem"},
      {"C:", "/opt/qiro/bin/C:"},  // too short for a drive path
      {"..x", "/opt/qiro/bin/..x"},
      {longName, std::nullopt},
      {"/" + longName, std::nullopt},
      {fits, "/opt/qiro/bin/" + fits},
      {fits + "b", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::u16string> got = ResolveModulePath(program, U(c.name));
    // An ASSERT, because both values are read below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(Utf16ToUtf8(*got), *c.want) << c.name;
    }
  }
}

// A caller may keep a default in the output, as a refused name does not touch it.
TEST(MakeModulePath, FailureLeavesTheOutputAlone) {
  std::u16string out = u"unchanged";
  EXPECT_FALSE(MakeModulePath(u"....", out));
  EXPECT_EQ(out, u"unchanged");
  ASSERT_TRUE(MakeModulePath(u"QiroOPCService", out));
  std::u16string program = GetModulePath();
  EXPECT_EQ(out, program.substr(0, program.rfind(u'/') + 1) + u"QiroOPCService");
}

TEST(GetModulePath, IsThisProgram) {
  std::string path = Utf16ToUtf8(GetModulePath());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The name of the test program itself, so renaming its build target breaks this check.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "service_paths_test");
}

}  // namespace
}  // namespace qiro::service
