// The loaders of common/gis accept the stand-ins at the levels their callers
// require, and refuse what does not pass the handshake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gis/GisLibraries.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"

namespace qiro::gis {
namespace {

class LoaderHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ =
        win32::SetMessageBoxSink([this](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
          boxes_.emplace_back(text);
          return win32::IDOK;
        });
  }
  void TearDown() override { win32::SetMessageBoxSink(previous_); }

  win32::MessageBoxSink previous_;
  std::vector<std::u16string> boxes_;
};

TEST_F(LoaderHandshakeTest, CallersLevelsAreAccepted) {
  GisLibrary<IGisRoot> service, administrator;
  EXPECT_EQ(LoadMapLibrary(kMapLibraryServiceFile, kMapLibraryLevelService, service), GisLoadResult::Loaded);
  EXPECT_EQ(LoadMapLibrary(kMapLibraryAdministratorFile, kMapLibraryLevelAdministrator, administrator),
            GisLoadResult::Loaded);
  GisLibrary<IDatabaseRoot> database;
  EXPECT_EQ(LoadDatabaseLibrary(kDatabaseLibraryFile, kDatabaseLibraryLevel, database), GisLoadResult::Loaded);
  EXPECT_TRUE(service.root && administrator.root && database.root);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(service.root->OpenLayer(u"/nonexistent/layer"));

  service.root.Reset();
  administrator.root.Reset();
  database.root.Reset();
  win32::FreeLibrary(service.module);
  win32::FreeLibrary(administrator.module);
  win32::FreeLibrary(database.module);
}

TEST_F(LoaderHandshakeTest, RefusalsAreReportedAndFreed) {
  GisLibrary<IGisRoot> tooNew;
  // A caller that needs a newer level than the library offers.
  EXPECT_EQ(LoadMapLibrary(kMapLibraryServiceFile, 0x130, tooNew), GisLoadResult::Rejected);
  EXPECT_FALSE(tooNew.root);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find(u"Library is obsolette"), std::u16string::npos);

  // The database library's entry object is no map library.
  EXPECT_EQ(LoadMapLibrary(kDatabaseLibraryFile, kDatabaseLibraryLevel, tooNew), GisLoadResult::Rejected);

  GisLibrary<IDatabaseRoot> missing;
  EXPECT_EQ(LoadDatabaseLibrary(u"NoSuchLibrary.dll", kDatabaseLibraryLevel, missing), GisLoadResult::NotLoaded);
}

}  // namespace
}  // namespace qiro::gis
