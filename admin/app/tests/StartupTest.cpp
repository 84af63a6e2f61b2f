// The administrator's start-up with its GIS libraries: the order, the
// handshake levels, and one error box for every kind of failure, with the
// library of the failing step freed again. The program keeps the libraries
// for the life of its process; every case here releases them at its end,
// so the next one starts from nothing loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/app/AdminApp.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/frame/MainFrame.h"
#include "admin/servers/ServerResources.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "standins/gis/qiroui/QiroUiTestHooks.h"

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-startup-XXXXXX";
    folder_ = mkdtemp(pattern);
    built_ = text::Utf16ToUtf8(win32::GetProgramFolder());
    win32::test::SetProgramPath(text::Utf8ToUtf16((folder_ / "QiroOPCAdmin").string()));
    previous_ =
        win32::SetMessageBoxSink([this](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
          boxes_.emplace_back(text);
          return win32::IDOK;
        });
  }
  void TearDown() override {
    ReleaseAdminLibraries();
    if (ui_) {
      reinterpret_cast<decltype(&QiroUiTest_RecordCalls)>(dlsym(ui_, "QiroUiTest_RecordCalls"))(nullptr, nullptr);
      dlclose(ui_);
    }
    EXPECT_FALSE(Loaded("libqiroui.so") || Loaded("libqirolib.so") || Loaded("libqb.so"));
    win32::SetMessageBoxSink(previous_);
    win32::test::SetProgramPath(u"");
    fs::remove_all(folder_);
  }

  // `name` in the program folder stands for the built library `built`.
  void Place(const std::string& name, const std::string& built) {
    fs::create_symlink(fs::path(built_) / built, folder_ / name);
  }
  void PlaceAll(const std::string& map = "libqirolib.so", const std::string& database = "libqb.so") {
    Place("libqiroui.so", "libqiroui.so");
    Place("libqirolib.so", map);
    Place("libqb.so", database);
    // The user-interface library records its calls from the start.
    ui_ = dlopen((folder_ / "libqiroui.so").c_str(), RTLD_NOW);
    ASSERT_NE(ui_, nullptr);
    reinterpret_cast<decltype(&QiroUiTest_RecordCalls)>(dlsym(ui_, "QiroUiTest_RecordCalls"))(
        [](void* self, const char* call) { static_cast<StartupTest*>(self)->calls_.emplace_back(call); }, this);
  }
  bool Loaded(const std::string& name) {
    void* handle = dlopen((folder_ / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
  bool BoxStartsWith(const std::u16string& start) const { return boxes_.size() == 1 && boxes_[0].rfind(start, 0) == 0; }
  bool BoxHas(const std::u16string& part) const {
    return boxes_.size() == 1 && boxes_[0].find(part) != std::u16string::npos;
  }

  fs::path folder_;
  std::string built_;
  win32::MessageBoxSink previous_;
  std::vector<std::u16string> boxes_;
  std::vector<std::string> calls_;
  void* ui_ = nullptr;
};

TEST_F(StartupTest, AllThreeLibrariesThenInitialize) {
  PlaceAll();
  ASSERT_TRUE(StartAdminLibraries());
  EXPECT_TRUE(boxes_.empty());
  const AdminLibraries& held = TheAdminLibraries();
  EXPECT_TRUE(held.uiRoot && held.gisRoot && held.databaseRoot);
  EXPECT_EQ(calls_, std::vector<std::string>{"Initialize(1)"});
  // A second start reuses what is held.
  ASSERT_TRUE(LoadAdminLibraries());
  EXPECT_EQ(TheAdminLibraries().gisRoot, held.gisRoot);
}

TEST_F(StartupTest, MissingUserInterfaceLibrary) {
  EXPECT_FALSE(StartAdminLibraries());
  EXPECT_TRUE(BoxStartsWith(u"Failed to load library: qiroui.dll\nError "));
  EXPECT_TRUE(BoxHas(u"\nPath: " + text::Utf8ToUtf16((folder_ / "libqiroui.so").string())));
  EXPECT_FALSE(TheAdminLibraries().uiRoot);
}

TEST_F(StartupTest, ObsoleteMapLibraryIsFreed) {
  PlaceAll("libadmin_fixture_obsolete.so");
  EXPECT_FALSE(StartAdminLibraries());
  EXPECT_TRUE(BoxStartsWith(u"Library is obsolette: QiroLib.dll"));
  EXPECT_FALSE(Loaded("libqirolib.so"));
  EXPECT_FALSE(TheAdminLibraries().mapModule);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartupTest, MapEntryWithoutRootShowsTheQueryResult) {
  PlaceAll("libadmin_fixture_noroot.so");
  EXPECT_FALSE(StartAdminLibraries());
  EXPECT_TRUE(BoxStartsWith(u"Failed to load library: QiroLib.dll\nError 2147500034"));  // E_NOINTERFACE
  EXPECT_FALSE(Loaded("libqirolib.so"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartupTest, NullEntryObjectIsReportedNotSilent) {
  PlaceAll("libqirolib.so", "libadmin_fixture_nullentry.so");
  EXPECT_FALSE(StartAdminLibraries());
  EXPECT_TRUE(BoxStartsWith(u"Failed to load library: Qb.dll\nError 2147500035"));  // E_POINTER
  EXPECT_FALSE(Loaded("libqb.so"));
  EXPECT_TRUE(TheAdminLibraries().gisRoot);  // the earlier steps stay
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StartupTest, ApplicationStartsItsFrameOnlyAfterTheLibraries) {
  PlaceAll();
  CQOPCAdminApp app;
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(app.m_pszAppName, u"Администратор QiroOPC");
  EXPECT_EQ(app.m_pszHelpFilePath, text::Utf8ToUtf16((folder_ / "QiroOPC.chm").string()));
  EXPECT_EQ(app.m_pszRegistryKey, u"Qiro");
  // The message boxes' buttons speak the program's language.
  const mfc::MessageBoxButtonTexts buttons = mfc::GetMessageBoxButtonTexts();
  EXPECT_EQ(buttons.ok, u"ОК");
  EXPECT_EQ(buttons.cancel, u"Отмена");
  EXPECT_EQ(buttons.yes, u"Да");
  EXPECT_EQ(buttons.no, u"Нет");
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(frame->GetWindowText().str(), u"Администратор QiroOPC");
  EXPECT_EQ(mfc::GetMenuItemCount(frame->GetMenu()), 3);
  // The add-server dialog, its pages and the tag browsers open from the start.
  for (mfc::UINT id : {IDD_OPC_SERVER_ADD, IDD_OPCDA_SERVER, IDD_OPCUA_SERVER, IDD_REST_SERVER, IDD_OPCDA_SERVER_TAGS,
                       IDD_OPCUA_SERVER_TAGS, IDD_REST_SERVER_TAGS})
    EXPECT_NE(mfc::ModuleResources(nullptr).FindDialog(id), nullptr) << id;
  // The frame skins its tree, page area and log and takes its tree images
  // from the library; so does the layer list page it shows first.
  EXPECT_EQ(calls_, (std::vector<std::string>{"Initialize(1)", "SkinWindow(-2)", "SkinWindow(-2)", "SkinWindow(-2)",
                                              "CreateImageListEx(100,16,0,FF00FF,13)",
                                              "CreateImageListEx(100,16,0,FF00FF,13)"}));
  frame->DestroyWindow();
  app.ExitInstance();
}

TEST_F(StartupTest, ApplicationEndsWithoutAFrameWhenALibraryFails) {
  PlaceAll("libadmin_fixture_noroot.so");
  CQOPCAdminApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace qiro::admin
