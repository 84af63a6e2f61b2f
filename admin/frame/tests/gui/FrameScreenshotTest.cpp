// The main frame on screen with an open layer: a tag selected, its caption,
// log lines in the log bar. Kept as screenshots in the build's artifacts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "admin/app/AdminApp.h"
#include "admin/frame/MainFrame.h"
#include "admin/frame/tests/SiteFixture.h"
#include "common/config/ServiceConfig.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/image.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;
using mfc::HTREEITEM;

class FrameScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousAssert_ = wxSetAssertHandler(nullptr);
    char pattern[] = "/tmp/qiro-frame-XXXXXX";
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

  fs::path folder_;
  wxAssertHandler_t previousAssert_ = nullptr;
};

TEST_F(FrameScreenshotTest, FrameWithAnOpenLayerAndTheLog) {
  // The site's configuration names one layer.
  const std::u16string layer = testing::MakeSiteLayer((folder_ / "plant.qlayer").string(), testing::kSiteOpc);
  ServiceConfigHolder holder = MakeServiceConfigHolder();
  LoadServiceConfigDocument(holder);
  ConfigNode* e = FindServiceLayers(holder.document.get())->AddElement(kLayerElement);
  e->SetAttribute(kLayerPath, layer.c_str());
  ASSERT_TRUE(SaveServiceConfigDocument(holder));

  CQOPCAdminApp app;
  ASSERT_TRUE(app.InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  frame->MoveWindow(20, 20, 900, 620);
  wxWindow* frameWx = mfc::WxWindowOf(frame);
  ASSERT_TRUE(mfc::testing::PumpUntil([&] { return frameWx->IsShownOnScreen(); }, 3000));

  mfc::CTreeCtrl& tree = frame->Tree();
  HTREEITEM layers = tree.GetNextSiblingItem(tree.GetRootItem());
  HTREEITEM layerItem = tree.GetChildItem(layers);
  ASSERT_NE(layerItem, nullptr);
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM folder = tree.GetChildItem(layerItem);
  tree.Expand(folder, mfc::TVE_EXPAND);
  HTREEITEM server = tree.GetChildItem(folder);
  tree.Expand(server, mfc::TVE_EXPAND);
  HTREEITEM ua = tree.GetNextSiblingItem(server);
  tree.Expand(ua, mfc::TVE_EXPAND);
  tree.SelectItem(tree.GetChildItem(ua));
  EXPECT_EQ(frame->Caption().GetWindowText().str(), u"Давление");
  for (const char16_t* line : {u"OPC UA: opc.tcp://127.0.0.1:4840 connected", u"OPC DA: Sim.1 connected",
                               u"OPC UA: Давление = 4.2 (Good)"})
    frame->SendMessage(WM_LOGLINE, 1, mfc::LPARAM(line));
  EXPECT_EQ(frame->LogList().GetItemCount(), 3);
  mfc::testing::Pump(400);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "admin_frame_layer.png");
  wxWindow* logWx = mfc::WxWindowOf(&frame->LogBar());
  mfc::testing::SaveArtifact(mfc::testing::ScreenArea(logWx->GetScreenRect()), "admin_log_bar.png");

  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

}  // namespace
}  // namespace qiro::admin
