// The about box shows the program's version after its label.
#include <gtest/gtest.h>

#include "admin/app/AboutDlg.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"

namespace qiro::admin {
namespace {

// The separating space is appended even to an empty base, and a default version reads as four
// zeros.
TEST(AboutDlgTest, VersionTextWithAndWithoutTheDebugMark) {
  ModuleVersion version{10, 0, 0, 9203, kModuleVersionRead};
  EXPECT_EQ(AboutVersionText(u"Версия", version).str(), u"Версия 10.0.0.9203");
  // Added to the flags already set, since the debug mark depends on its own bit alone.
  version.flags |= kModuleVersionDebug;
  EXPECT_EQ(AboutVersionText(u"Version", version).str(), u"Version 10.0.0.9203 (d)");
  EXPECT_EQ(AboutVersionText(u"", ModuleVersion{}).str(), u" 0.0.0.0");
}

TEST(AboutDlgTest, LoadingFillsTheVersionOnce) {
  RegisterAdminResources();
  CAboutDlg dialog;
  TranslateDialogTemplate(dialog);
  ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX));
  mfc::CWnd* label = dialog.GetDlgItem(static_cast<int>(IDC_ABOUT_VERSION));
  ASSERT_NE(label, nullptr);
  ModuleVersion version;
  GetModuleVersion(nullptr, version);
  // Matches only if the load pass ran exactly once during Create.
  EXPECT_EQ(label->GetWindowText().str(), AboutVersionText(u"Версия", version).str());
  EXPECT_EQ(version.major, 10);
  EXPECT_EQ(version.revision, 9203);
  // Saving leaves the text alone.
  dialog.UpdateData(mfc::TRUE);
  EXPECT_EQ(label->GetWindowText().str(), AboutVersionText(u"Версия", version).str());
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace qiro::admin
