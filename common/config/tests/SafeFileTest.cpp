/*
 * Exercises reading, creating and replacing files in a real temporary folder, looking at content,
 * mode, owner and leftover entries. A replacement goes through a temporary file beside the target,
 * so the tests count the folder's entries afterwards to see that it has gone. Failure cases
 * compare the old content too, since a replacement must happen completely or not show at all. The
 * owner test needs root and the read-only test an ordinary user, so a run skips one of the two.
 */
#include "common/config/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/config/tests/TestFiles.h"

namespace qiro {
namespace {

using testing::FileSizeLimit;
using testing::ModeOf;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(SafeFile, ReadTellsMissingFromUnreadable) {
  TempFolder dir;
  WriteBytes(dir / "ok", "abc");
  WriteBytes(dir / "empty", "");
  // One byte over the limit of 100 passed below.
  WriteBytes(dir / "big", std::string(101, 'x'));
  ::mkdir((dir / "folder").c_str(), 0700);
  // Neither is waited on nor read: a FIFO nobody writes, an endless device.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The link is followed, and the type of the device behind it decides.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);

  // A path below a regular file fails with "Not a directory" and not with "No such file", so it
  // counts as unreadable and not as missing. Callers may create a missing file but must leave an
  // unreadable one alone.
  struct Case {
    const char* name;
    FileReadStatus status;
    std::string bytes;
    FileRefusal refusal;
    std::string why;
  } cases[] = {
      {"ok", FileReadStatus::Ok, "abc", FileRefusal::None, ""},
      {"empty", FileReadStatus::Ok, "", FileRefusal::None, ""},
      {"none", FileReadStatus::Missing, "", FileRefusal::None, ""},
      {"big", FileReadStatus::Unreadable, "", FileRefusal::TooLarge, "larger than 100 bytes"},
      {"folder", FileReadStatus::Unreadable, "", FileRefusal::NotRegular, "not a regular file"},
      {"fifo", FileReadStatus::Unreadable, "", FileRefusal::NotRegular, "not a regular file"},
      {"zero", FileReadStatus::Unreadable, "", FileRefusal::NotRegular, "not a regular file"},
      {"ok/below-a-file", FileReadStatus::Unreadable, "", FileRefusal::Failed, "Not a directory"},
  };
  for (const auto& c : cases) {
    const FileContent content = ReadWholeFile(dir / c.name, 100);
    EXPECT_EQ(content.status, c.status) << c.name;
    EXPECT_EQ(content.bytes, c.bytes) << c.name;
    EXPECT_EQ(content.refusal, c.refusal) << c.name;
    EXPECT_EQ(FileRefusalText(content, 100), c.why) << c.name;
  }
}

TEST(SafeFile, CreateNewFileIsExclusiveWithExactMode) {
  TempFolder dir;
  const mode_t oldMask = ::umask(0);  // the mode must not depend on the umask
  EXPECT_TRUE(CreateNewFile(dir / "a", 0600));
  ::umask(0077);
  // Under mask 0077 a mode of 0660 given to open alone would end up as 0600.
  EXPECT_TRUE(CreateNewFile(dir / "b", 0660));
  ::umask(oldMask);
  EXPECT_EQ(ModeOf(dir / "a"), 0600u);
  EXPECT_EQ(ModeOf(dir / "b"), 0660u);

  WriteBytes(dir / "a", "kept");
  // The call must fail on an existing file before anything is truncated.
  EXPECT_FALSE(CreateNewFile(dir / "a", 0600));
  EXPECT_EQ(ReadBytes(dir / "a"), "kept");
}

// 0755 lets the group in but not write, and still gives 0600; 0770 lets the group write, and the
// file is then shared with it as 0660.
TEST(SafeFile, CredentialModeFollowsSharedFolder) {
  TempFolder dir;
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(CredentialFileMode(dir.path()), 0600u);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(CredentialFileMode(dir.path()), 0600u);
  ::chmod(dir.path().c_str(), 0770);
  EXPECT_EQ(CredentialFileMode(dir.path()), 0660u);
}

TEST(SafeFile, ReplaceKeepsModeAndLeavesNoTemporary) {
  TempFolder dir;
  WriteBytes(dir / "cfg", "old");
  ::chmod((dir / "cfg").c_str(), 0640);
  ASSERT_TRUE(ReplaceFileContent(dir / "cfg", "new content"));
  EXPECT_EQ(ReadBytes(dir / "cfg"), "new content");
  // The content arrives in a new file, so the old mode has to be carried over to it.
  EXPECT_EQ(ModeOf(dir / "cfg"), 0640u);
  EXPECT_EQ(dir.EntryCount(), 1u);
}

TEST(SafeFile, ReplaceKeepsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempFolder dir;
  WriteBytes(dir / "cfg", "old");
  // Owner and group get different numbers, so that a swap of the two would show.
  ASSERT_EQ(::chown((dir / "cfg").c_str(), 4321, 4322), 0);
  ASSERT_TRUE(ReplaceFileContent(dir / "cfg", "new"));
  struct stat st {};
  ::stat((dir / "cfg").c_str(), &st);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

TEST(SafeFile, ReplaceNeverCreates) {
  TempFolder dir;
  EXPECT_FALSE(ReplaceFileContent(dir / "none", "x"));
  ::mkdir((dir / "folder").c_str(), 0700);
  EXPECT_FALSE(ReplaceFileContent(dir / "folder", "x"));
  // The one entry is the folder made above.
  EXPECT_EQ(dir.EntryCount(), 1u);
}

TEST(SafeFile, FailedWriteLeavesOldFile) {
  TempFolder dir;
  WriteBytes(dir / "cfg", "old content");
  {
    // The 20 new bytes cannot pass a limit of 4. The inner scope keeps the limit away from the
    // checks that follow.
    FileSizeLimit limit(4);
    EXPECT_FALSE(ReplaceFileContent(dir / "cfg", "a longer new content"));
  }
  EXPECT_EQ(ReadBytes(dir / "cfg"), "old content");
  EXPECT_EQ(dir.EntryCount(), 1u) << "temporary file removed";
}

TEST(SafeFile, ReadOnlyFileStays) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempFolder dir;
  WriteBytes(dir / "cfg", "old");
  ::chmod((dir / "cfg").c_str(), 0444);
  // Renaming over a file needs write permission on the folder, not on the file, so the file's own
  // permission has to be examined separately.
  EXPECT_FALSE(ReplaceFileContent(dir / "cfg", "new"));
  EXPECT_EQ(ReadBytes(dir / "cfg"), "old");
}

TEST(SafeFile, ReplaceThroughASymbolicLinkKeepsTheLink) {
  TempFolder dir;
  ::mkdir((dir / "real").c_str(), 0700);
  WriteBytes(dir / "real/cfg", "old");
  ::chmod((dir / "real/cfg").c_str(), 0600);
  // The link's text is relative to the folder that holds the link, not to the working directory.
  ASSERT_EQ(::symlink("real/cfg", (dir / "link").c_str()), 0);

  ASSERT_TRUE(ReplaceFileContent(dir / "link", "new"));
  struct stat st {};
  // lstat looks at the link itself; stat would report the file behind it.
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(ReadBytes(dir / "real/cfg"), "new");
  EXPECT_EQ(ModeOf(dir / "real/cfg"), 0600u);
  EXPECT_EQ(dir.EntryCount(), 2u) << "no temporary beside the link";

  ASSERT_EQ(::symlink("real/none", (dir / "dangling").c_str()), 0);
  EXPECT_FALSE(ReplaceFileContent(dir / "dangling", "x"));
  EXPECT_FALSE(testing::Exists(dir / "real/none")) << "a dangling link creates nothing";
}

TEST(SafeFile, TemporariesOfAnInterruptedReplaceAreRemoved) {
  TempFolder dir;
  ::mkdir((dir / "real").c_str(), 0700);
  WriteBytes(dir / "real/cfg", "old");
  ASSERT_EQ(::symlink("real/cfg", (dir / "link").c_str()), 0);
  // A temporary is named by a dot, the file name, another dot and six letters or digits.
  const char* stale[] = {".cfg.a1B2c3", ".cfg.XXXXXX"};
  // Near misses that must survive: five characters, seven, a hyphen among the six, another file
  // name, no leading dot, an ordinary suffix.
  const char* others[] = {".cfg.a1B2c", ".cfg.a1B2c3d", ".cfg.a1-2c3", ".other.a1B2c3", "cfg.a1B2c3", ".cfg.bak"};
  auto plant = [&] {
    for (const char* name : stale) WriteBytes(dir / ("real/" + std::string(name)), "password copy");
    for (const char* name : others) WriteBytes(dir / ("real/" + std::string(name)), "other");
  };
  auto expectOnlyOthersLeft = [&](const char* when) {
    for (const char* name : stale)
      EXPECT_FALSE(testing::Exists(dir / ("real/" + std::string(name)))) << when << " " << name;
    for (const char* name : others)
      EXPECT_TRUE(testing::Exists(dir / ("real/" + std::string(name)))) << when << " " << name;
  };
  plant();
  ::mkdir((dir / "real/.cfg.Dir123").c_str(), 0700);  // not a file: stays
  // Both this call and the removal below are given the link, so the clean-up has to work in the
  // target's folder, where the files were planted.
  ASSERT_TRUE(ReplaceFileContent(dir / "link", "new"));
  expectOnlyOthersLeft("after a replace");
  EXPECT_TRUE(testing::Exists(dir / "real/.cfg.Dir123"));

  // Planted again because the replacement has already removed the first set.
  plant();
  RemoveStaleTemporaries(dir / "link");
  expectOnlyOthersLeft("after a removal");
  EXPECT_EQ(ReadBytes(dir / "real/cfg"), "new");
}

}  // namespace
}  // namespace qiro
