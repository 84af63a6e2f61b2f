// The service configuration and the scrambling key in the data folder of a
// platform root of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "common/config/ScrambleKey.h"
#include "common/config/ServiceConfig.h"
#include "common/config/tests/TestFiles.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

using testing::ModeOf;
using testing::WriteBytes;
using win32::testing::TempRoot;

TEST(DataFolderConfig, FileAndFolderAreCreatedOwnerOnly) {
  TempRoot root;
  const std::string folder = root.path() + "/var/lib/Qiro/QiroOPCService";
  // Making the holder creates the folder, while the file appears only with the load, which
  // therefore reports Created.
  ServiceConfigHolder holder = MakeServiceConfigHolder();
  EXPECT_EQ(holder.path, folder + "/QiroOPCService.cfg");
  LoadServiceConfigDocument(holder);
  EXPECT_EQ(holder.fileState, ServiceConfigFileState::Created);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(holder.path), 0600u);
}

TEST(DataFolderConfig, NoDataFolderMeansNoFile) {
  TempRoot root;
  // A regular file named "var" keeps any folder from being made below it, so the holder gets an
  // empty path. The load then works in memory only, and the save returns false.
  WriteBytes(root.path() + "/var", "a file where the folder belongs");
  ServiceConfigHolder holder = MakeServiceConfigHolder();
  EXPECT_EQ(holder.path, "");
  LoadServiceConfigDocument(holder);
  EXPECT_EQ(holder.fileState, ServiceConfigFileState::NoPath);
  EXPECT_FALSE(SaveServiceConfigDocument(holder));
}

TEST(DataFolderConfig, KeyFileInTheDataFolderReplacesTheBuiltInKey) {
  // Uses the built-in key directly, so this reference text does not depend on the key the process
  // holds.
  const std::u16string builtInText = PasswordScrambler(PasswordScrambler::BuiltInKey()).Scramble(u"pw");
  {
    TempRoot root;  // the key file is looked for only under the test's own root
    // The process keeps its key between calls, so a reload must follow each change of root or key
    // file.
    ReloadProcessScrambler();
    EXPECT_EQ(ProcessScrambleKeySource(), ScrambleKeySource::BuiltIn);
    EXPECT_EQ(ScramblePassword(u"pw"), builtInText);

    ServiceConfigHolder holder = MakeServiceConfigHolder();  // creates the data folder
    WriteBytes(root.path() + "/var/lib/Qiro/QiroOPCService/QiroOPCService.key",
               "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
    ReloadProcessScrambler();
    EXPECT_EQ(ProcessScrambleKeySource(), ScrambleKeySource::KeyFile);
    const std::u16string siteText = ScramblePassword(u"pw");
    EXPECT_NE(siteText, builtInText);
    std::u16string out;
    // Text scrambled under another key is reported as Failed instead of giving a wrong password.
    // DescramblePasswords flags such text and keeps it.
    EXPECT_EQ(DescramblePassword(builtInText, out), DescrambleResult::Failed);
    EXPECT_EQ(DescramblePassword(siteText, out), DescrambleResult::Descrambled);
    EXPECT_EQ(out, u"pw");

    // "damaged" is not 64 hexadecimal digits. The source then tells of the unusable file, while
    // scrambling falls back to the built-in key.
    WriteBytes(root.path() + "/var/lib/Qiro/QiroOPCService/QiroOPCService.key", "damaged");
    ReloadProcessScrambler();
    EXPECT_EQ(ProcessScrambleKeySource(), ScrambleKeySource::KeyFileUnusable);
    EXPECT_EQ(ScramblePassword(u"pw"), builtInText);
  }
}

}  // namespace
}  // namespace qiro
