// Screenshots under Xvfb (no window manager): a frame and a modeless dialog
// shown after it are both on screen, the dialog above the frame, and the
// pictures show what is drawn (a screen DC blit came out black here).
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Frame.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/window.h>

namespace qiro::mfc {
namespace {

constexpr UINT kFrame = 9901;
constexpr UINT kDialog = 9902;

// Pixels darker than the light toolkit backgrounds: text, lines.
int DarkPixels(const wxImage& image) {
  int dark = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) dark += image.GetRed(x, y) < 100 && image.GetGreen(x, y) < 100;
  return dark;
}

TEST(ScreenshotOnScreen, FrameAndAModelessDialogShownAfterItAreBothVisible) {
  ResourceSet& res = ModuleResources(nullptr);
  res.AddString(kFrame, u"Администратор");
  res.AddMenu({kFrame,
               {MenuTemplateItem::Popup(u"&Файл", {MenuTemplateItem::Command(ID_APP_EXIT, u"В&ыход")}),
                MenuTemplateItem::Popup(u"&Справка", {MenuTemplateItem::Command(ID_APP_ABOUT, u"&О программе")})}});
  DialogTemplate t;
  t.id = kDialog;
  t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  t.caption = u"Немодальный";
  t.rect = {0, 0, 200, 60};
  t.items = {{kStaticClass, -1, u"Текст диалога поверх рамки", {}, SS_LEFT | WS_VISIBLE, 0, {10, 10, 190, 22}, {}},
             {kButtonClass, IDOK, u"ОК", {}, BS_DEFPUSHBUTTON | WS_VISIBLE, 0, {140, 36, 190, 50}, {}}};
  res.AddDialog(t);

  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(kFrame));
  frame->MoveWindow(20, 20, 640, 420);
  frame->ShowWindow(SW_SHOW);
  wxWindow* frameWx = WxWindowOf(frame);
  ASSERT_TRUE(testing::PumpUntil([&] { return frameWx->IsShownOnScreen(); }, 3000));
  testing::Pump(200);
  wxImage frameShot = testing::Screenshot(frameWx);
  std::string framePath = testing::SaveArtifact(frameShot, "screenshot_frame.png");
  ASSERT_TRUE(frameShot.IsOk());
  EXPECT_EQ(frameShot.GetWidth(), 640);
  EXPECT_GT(DarkPixels(frameShot.GetSubImage(wxRect(0, 0, 200, 30))), 20) << framePath;  // the menu bar's text

  CDialog dialog(kDialog);
  ASSERT_TRUE(dialog.Create(kDialog, frame));
  wxWindow* dialogWx = WxWindowOf(&dialog);
  dialogWx->SetPosition(wxPoint(120, 120));
  dialog.ShowWindow(SW_SHOW);
  ASSERT_TRUE(testing::PumpUntil([&] { return dialogWx->IsShownOnScreen(); }, 3000));
  testing::Pump(300);
  // Without raising anything, the dialog's area shows the dialog.
  wxImage asItIs = testing::ScreenArea(dialogWx->GetScreenRect());
  wxImage dialogShot = testing::Screenshot(dialogWx);
  std::string dialogPath = testing::SaveArtifact(dialogShot, "screenshot_dialog.png");
  ASSERT_TRUE(asItIs.IsOk());
  ASSERT_TRUE(dialogShot.IsOk());
  EXPECT_GT(DarkPixels(dialogShot), 50) << dialogPath;
  EXPECT_EQ(asItIs.GetWidth(), dialogShot.GetWidth());
  EXPECT_TRUE(
      std::equal(asItIs.GetData(), asItIs.GetData() + asItIs.GetWidth() * asItIs.GetHeight() * 3, dialogShot.GetData()))
      << dialogPath;

  dialog.DestroyWindow();
  frame->DestroyWindow();
  testing::Pump(50);
}

}  // namespace
}  // namespace qiro::mfc
