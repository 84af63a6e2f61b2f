// Path helpers: separator appending, nested directory creation, the data
// folder under a temporary platform root, the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/helpers/DataFolder.h"
#include "platform/text/Text.h"
#include "platform/win32/Files.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

namespace fs = std::filesystem;
using text::U;

// The first two rows sit on the limit: 257 + 2 is 259 and still fits, 258 + 2 is 260 and leaves
// the path as it was. An empty path has no separator yet and becomes "/".
TEST(AppendPathSeparator, AppendsOnlyWhenMissingAndRoomLeft) {
  struct Case {
    std::u16string path;
    bool appended;
  } cases[] = {
      {std::u16string(257, u'a'), true},
      {std::u16string(258, u'a'), false},
      {u"/var/lib/Qiro", true},
      {u"/var/lib/Qiro/", false},
      {u"C:\\Qiro\\", false},
      {u"", true},
  };
  for (auto c : cases) {
    std::u16string path = c.path;
    EXPECT_EQ(AppendPathSeparator(path), c.appended) << c.path.size();
    EXPECT_EQ(path, c.appended ? c.path + u"/" : c.path);
  }
}

class FolderTest : public ::testing::Test {
 protected:
  std::u16string Under(const char* relative) const { return U(root_.path() + "/" + relative); }
  // The mask drops the file type but keeps the set-id and sticky bits, so 02770 would not pass for
  // 0770. A failed stat leaves the zeroed struct and gives 0.
  static unsigned Mode(const std::u16string& path) {
    struct stat st {};
    stat(text::Utf16ToUtf8(path).c_str(), &st);
    return st.st_mode & 07777;
  }
  // GoogleTest builds a new fixture object for each test, so each has a TempRoot of its own.
  win32::testing::TempRoot root_;
};

TEST_F(FolderTest, CreatesMissingLevelsAndRefusesFiles) {
  EXPECT_TRUE(CreateDirectoryPath(Under("a/b/c")));
  EXPECT_EQ(win32::GetFileAttributesW(Under("a/b/c").c_str()), win32::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(CreateDirectoryPath(Under("a/b/c")));   // exists already
  EXPECT_TRUE(CreateDirectoryPath(Under("a/b/d/")));  // trailing separator
  EXPECT_TRUE(fs::is_directory(root_.path() + "/a/b/d"));
  // A regular file has to stop the creation both as the last part of the path and as a parent of
  // it.
  std::ofstream(root_.path() + "/a/file") << "x";
  EXPECT_FALSE(CreateDirectoryPath(Under("a/file")));
  EXPECT_FALSE(CreateDirectoryPath(Under("a/file/sub")));
  EXPECT_TRUE(CreateDirectoryPath(u"/"));
  EXPECT_FALSE(CreateDirectoryPath(u"relative-without-separator"));
  EXPECT_TRUE(CreateDirectoryPath(Under("private/x"), 0700));
  EXPECT_EQ(Mode(Under("private/x")), 0700u);
}

// Eight threads create the same four missing levels; one that loses the race for a level must
// still report success.
TEST_F(FolderTest, ConcurrentCreationOfTheSamePathSucceedsEverywhere) {
  std::vector<std::thread> threads;
  // Elements are char because the threads write neighbouring ones at the same time; vector<bool>
  // would pack them into shared words and make that a data race.
  std::vector<char> results(8, 0);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = CreateDirectoryPath(Under("race/one/two/three")); });
  for (auto& t : threads) t.join();
  for (char ok : results) EXPECT_TRUE(ok);
}

TEST_F(FolderTest, DataFolderIsCreatedOwnerOnlyUnderTheRoot) {
  std::u16string folder;
  ASSERT_TRUE(GetDataFolder(folder));
  EXPECT_EQ(folder, Under("var/lib/Qiro/QiroOPCService/"));
  EXPECT_TRUE(fs::is_directory(root_.path() + "/var/lib/Qiro/QiroOPCService"));
  EXPECT_EQ(Mode(Under("var/lib/Qiro/QiroOPCService")), 0700u);
  std::u16string again;
  EXPECT_TRUE(GetDataFolder(again));
  EXPECT_EQ(again, folder);
}

// The root grows by 7 characters at a time to at least 250. The 14 characters of "/var/lib/Qiro/"
// alone then make 264, past the limit of 259.
TEST_F(FolderTest, DataFolderThatWouldBeTooLongFailsWithoutCutting) {
  std::string deep = root_.path();
  while (deep.size() < 250) deep += "/deeper";
  fs::create_directories(deep);
  setenv("QIRO_ROOT", deep.c_str(), 1);
  std::u16string folder = u"unchanged";
  EXPECT_FALSE(GetDataFolder(folder));
  EXPECT_EQ(folder, u"unchanged");
  // The length has to be checked before anything is created, or a failed call would leave folders
  // behind.
  EXPECT_FALSE(fs::exists(deep + "/var/lib/Qiro"));
}

TEST_F(FolderTest, CurrentDirectoryToTheFolderOfAPath) {
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  auto before = fs::current_path();
  CreateDirectoryPath(Under("bin"));
  EXPECT_TRUE(SetCurrentDirectoryToFolder(Under("bin/QiroOPCAdmin")));
  EXPECT_EQ(fs::current_path(), fs::path(root_.path() + "/bin"));
  EXPECT_FALSE(SetCurrentDirectoryToFolder(u"NoFolderPart"));
  fs::current_path(before);
}

}  // namespace
}  // namespace qiro
