// The version text of the start and shutdown lines.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "service/VersionText.h"

namespace qiro::service {
namespace {

TEST(FormatVersionText, Table) {
  struct Case {
    ModuleVersion v;
    const char* want;
  } cases[] = {
      {{10, 0, 0, 1, 2}, "10.0.0.1u.x64"},   // release, read
      {{10, 0, 0, 1, 3}, "10.0.0.1ud.x64"},  // debug build
      {{0, 0, 0, 0, 0}, "0.0.0.0u"},         // version not read
      {{65535, 1, 2, 9203, 2}, "65535.1.2.9203u.x64"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Utf16ToUtf8(FormatVersionText(c.v)), c.want);
}

}  // namespace
}  // namespace qiro::service
