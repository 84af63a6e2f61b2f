// Whole-file reads: contents byte for byte, and empty results for what is
// not a readable regular file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/config/FileBytes.h"
#include "platform/text/Text.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

using text::U;

class FileBytesTest : public ::testing::Test {
 protected:
  std::u16string Write(const char* name, const std::string& bytes) {
    const std::string path = root_.path() + "/" + name;
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return U(path);
  }
  win32::testing::TempRoot root_;
};

TEST_F(FileBytesTest, ReadsTheWholeFileWithEmbeddedZeros) {
  // The length is needed: without it the string would end at the zero in third place and hold two
  // bytes, not seven.
  const std::string der("\x30\x82\x00\x01\xFF\x00\x7F", 7);
  EXPECT_EQ(LoadFileBytes(Write("client.der", der)), der);
  EXPECT_EQ(LoadFileBytes(Write("Сертификат.pem", "PEM")), "PEM");
}

TEST_F(FileBytesTest, GivesNothingForWhatIsNoReadableFile) {
  const std::u16string cases[] = {
      U(root_.path() + "/missing.der"),  // cannot be opened
      U(root_.path()),                   // a directory
      Write("empty.der", ""),
  };
  for (const auto& path : cases) {
    // Cleared for each case, so the check below sees only what this load leaves in errno, even
    // after a failed open.
    errno = 0;
    EXPECT_TRUE(LoadFileBytes(path).empty()) << text::Utf16ToUtf8(path);
    EXPECT_EQ(errno, 0);
  }
}

TEST_F(FileBytesTest, RefusesAbsurdSizes) {
  const std::u16string path = Write("huge.bin", "x");
  // One byte over the limit must give an empty result, not the first kMaxFileBytes bytes.
  std::filesystem::resize_file(text::Utf16ToUtf8(path), kMaxFileBytes + 1);  // sparse
  EXPECT_TRUE(LoadFileBytes(path).empty());
}

}  // namespace
}  // namespace qiro
