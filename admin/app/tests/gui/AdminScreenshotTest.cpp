// The started administrator on screen, in Russian and in English: its main
// frame and its about box, kept as screenshots in the build's artifacts;
// every dialog and page laid out so that the toolkit can draw each control
// with a text whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "admin/app/AboutDlg.h"
#include "admin/app/AdminApp.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcServerAddDlg.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Resources.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/image.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;

class AdminScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The binding hands the standard command ids (0xE1xx) to wx menus,
    // which wx asserts on (a release build of the program does not).
    previousAssert_ = wxSetAssertHandler(nullptr);
    char pattern[] = "/tmp/qiro-admin-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("QIRO_ROOT", (folder_ / "root").c_str(), 1);
    fs::path built = text::Utf16ToUtf8(win32::GetProgramFolder());
    for (const char* name : {"libqiroui.so", "libqirolib.so", "libqb.so", "lang"})
      fs::create_symlink(built / name, folder_ / name);
    win32::test::SetProgramPath(text::Utf8ToUtf16((folder_ / "QiroOPCAdmin").string()));
  }
  void TearDown() override {
    wxSetAssertHandler(previousAssert_);
    win32::test::SetProgramPath(u"");
    unsetenv("QIRO_ROOT");
    fs::remove_all(folder_);
  }

  void ChooseLanguage(const char16_t* code) {
    win32::HKEY key = nullptr;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, u"Software\\Qiro\\5.0\\lang", 0, nullptr, 0,
                                     win32::KEY_WRITE, nullptr, &key, nullptr),
              0);
    std::u16string value(code);
    win32::RegSetValueExW(key, u"lang", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(value.c_str()),
                          static_cast<win32::DWORD>((value.size() + 1) * 2));
    win32::RegCloseKey(key);
  }

  // The about box, then the started program's frame at its own size; both
  // pictures are kept.
  void Shoot(const std::string& language, const std::u16string& title, const std::u16string& aboutCaption) {
    mfc::testing::ToolkitComplaints complaints;
    RegisterAdminResources();
    WalkDialogs(language);
    {
      CAboutDlg about;
      TranslateDialogTemplate(about);
      ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
      wxWindow* aboutWx = mfc::WxWindowOf(&about);
      aboutWx->Centre();
      about.ShowWindow(mfc::SW_SHOW);
      ASSERT_TRUE(mfc::testing::PumpUntil([&] { return aboutWx->IsShownOnScreen(); }, 3000));
      mfc::testing::Pump(300);
      EXPECT_EQ(about.GetWindowText().str(), aboutCaption);
      mfc::testing::SaveArtifact(mfc::testing::Screenshot(aboutWx), "about_" + language + ".png");
      about.DestroyWindow();
      mfc::testing::Pump(50);
    }

    CQOPCAdminApp app;
    ASSERT_TRUE(app.InitInstance());
    mfc::CWnd* frame = app.m_pMainWnd;
    ASSERT_NE(frame, nullptr);
    wxWindow* frameWx = mfc::WxWindowOf(frame);
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return frameWx->IsShownOnScreen(); }, 3000));
    mfc::testing::Pump(300);
    EXPECT_EQ(frame->GetWindowText().str(), title);
    mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "admin_" + language + ".png");
    frame->DestroyWindow();
    mfc::testing::Pump(50);
    app.ExitInstance();
    EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
  }

  // Every dialog and page made from its template in the chosen language,
  // then the add-server dialog through its tabs: each control with a text
  // is at least as large as the toolkit draws it.
  void WalkDialogs(const std::string& language) {
    RegisterAdminResources();
    RegisterServerDialogResources();
    const mfc::ResourceSet* resources = mfc::FindModuleResources(nullptr);
    ASSERT_NE(resources, nullptr);
    mfc::CDialog host(IDD_OPC_SERVER_ADD);
    TranslateDialogTemplate(host);
    ASSERT_TRUE(host.Create(IDD_OPC_SERVER_ADD));
    host.ShowWindow(mfc::SW_SHOW);
    for (const auto& [id, layout] : resources->Dialogs()) {
      mfc::CDialog dialog(id);
      TranslateDialogTemplate(dialog);
      const bool child = (layout.style & mfc::WS_CHILD) != 0;
      ASSERT_TRUE(dialog.Create(id, child ? &host : nullptr)) << id;
      dialog.ShowWindow(mfc::SW_SHOW);
      mfc::testing::Pump(100);
      ExpectTextsWhole(dialog, language + " dialog " + std::to_string(id));
      dialog.DestroyWindow();
    }
    host.DestroyWindow();

    COPCServerAddDlg add;
    ASSERT_TRUE(add.Create(IDD_OPC_SERVER_ADD));
    add.ShowWindow(mfc::SW_SHOW);
    auto* tabs = static_cast<mfc::CTabCtrl*>(add.GetDlgItem(IDC_SERVER_TABS));
    wxWindow* addWx = mfc::WxWindowOf(&add);
    addWx->Centre();
    for (int tab : {kServerKindOpcUa, kServerKindRest, kServerKindOpcDa}) {
      tabs->UserSelectTab(tab);
      mfc::testing::Pump(200);
      mfc::testing::SaveArtifact(mfc::testing::Screenshot(addWx),
                                 "add_server_tab" + std::to_string(tab) + "_" + language + ".png");
    }
    add.DestroyWindow();
    mfc::testing::Pump(50);
  }

  static void ExpectTextsWhole(mfc::CWnd& dialog, const std::string& where) {
    for (mfc::CWnd* c = dialog.GetWindow(mfc::GW_CHILD); c; c = c->GetWindow(mfc::GW_HWNDNEXT)) {
      const mfc::ControlKind kind = mfc::KindOf(c);
      const bool texted = kind == mfc::ControlKind::PushButton || kind == mfc::ControlKind::CheckBox ||
                          kind == mfc::ControlKind::RadioButton || kind == mfc::ControlKind::GroupBox ||
                          kind == mfc::ControlKind::Label;
      if (!texted || c->GetWindowText().IsEmpty()) continue;
      mfc::CRect rect;
      c->GetWindowRect(&rect);
      const mfc::CSize least = c->GetLeastSize();
      EXPECT_GE(rect.Width(), least.cx) << where << ": \"" << text::Utf16ToUtf8(c->GetWindowText().view()) << "\"";
    }
  }

  fs::path folder_;
  wxAssertHandler_t previousAssert_ = nullptr;
};

TEST_F(AdminScreenshotTest, Russian) {
  ChooseLanguage(u"ru");
  Shoot("ru", u"Администратор QiroOPC", u"О программе Администратор QiroOPC");
}

TEST_F(AdminScreenshotTest, English) {
  ChooseLanguage(u"en");
  Shoot("en", u"QiroOPC Administrator", u"About QiroOPC Administrator");
}

}  // namespace
}  // namespace qiro::admin
