// A frame's menu in wx with the class library's command ids (0x8000 and
// up, the standard 0xE1xx): no wx assertion, and the menu, its update pass,
// the status prompt and the accelerators all reach the handlers by the
// layer's ids.
#include "platform/mfc/Frame.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

namespace qiro::mfc {
namespace {

constexpr UINT kFrame = 9701;
constexpr UINT kStart = 32771;

class CommandFrame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  bool started = false;
  void OnExit() { commands.push_back(ID_APP_EXIT); }
  void OnStart() { commands.push_back(kStart); }
  void OnUpdateStart(CCmdUI* ui) {
    ui->Enable(!started);
    ui->SetCheck(started ? 1 : 0);
  }
  void OnUpdateHelp(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandFrame, CFrameWnd)
  ON_COMMAND(ID_APP_EXIT, &CommandFrame::OnExit)
  ON_COMMAND(kStart, &CommandFrame::OnStart)
  ON_UPDATE_COMMAND_UI(kStart, &CommandFrame::OnUpdateStart)
  ON_UPDATE_COMMAND_UI(ID_HELP_INDEX, &CommandFrame::OnUpdateHelp)
END_MESSAGE_MAP()

int g_asserts = 0;
void CountAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++g_asserts; }

TEST(FrameGui, StandardCommandIdsWorkInWxMenus) {
  ResourceSet& res = ModuleResources(nullptr);
  res.AddString(kFrame, u"Команды");
  res.AddString(ID_APP_EXIT, u"Завершить работу программы\nВыход");
  res.AddMenu(
      {kFrame,
       {MenuTemplateItem::Popup(u"&Файл", {MenuTemplateItem::Command(kStart, u"&Старт"), MenuTemplateItem::Separator(),
                                           MenuTemplateItem::Command(ID_APP_EXIT, u"В&ыход")}),
        MenuTemplateItem::Popup(u"&Справка", {MenuTemplateItem::Command(ID_HELP_INDEX, u"&Содержание"),
                                              MenuTemplateItem::Command(ID_APP_ABOUT, u"&О программе")})}});
  res.AddAccelerators({kFrame, {{FVIRTKEY | FCONTROL, 'Q', WORD(ID_APP_EXIT)}}});

  g_asserts = 0;
  wxAssertHandler_t previous = wxSetAssertHandler(&CountAssert);
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->LoadFrame(kFrame));
  CStatusBar status;
  ASSERT_TRUE(status.Create(frame));
  frame->ShowWindow(SW_SHOW);
  auto* wxFrameWindow = dynamic_cast<wxFrame*>(WxWindowOf(frame));
  ASSERT_NE(wxFrameWindow, nullptr);
  wxMenuBar* bar = wxFrameWindow->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  testing::Pump(50);
  EXPECT_EQ(g_asserts, 0);

  // Every command has a wx id wx accepts, and it leads back to the command.
  for (UINT id : {kStart, UINT(ID_APP_EXIT), UINT(ID_HELP_INDEX), UINT(ID_APP_ABOUT)}) {
    int wxId = ToWxCommandId(id);
    EXPECT_GE(wxId, 0);
    EXPECT_LT(wxId, 0x7FFF);
    EXPECT_FALSE(wxId >= wxID_LOWEST && wxId <= wxID_HIGHEST) << wxId;
    EXPECT_NE(bar->FindItem(wxId), nullptr) << id;
    EXPECT_EQ(FromWxCommandId(wxId), id);
  }
  EXPECT_EQ(ToWxCommandId(ID_APP_EXIT), ToWxCommandId(ID_APP_EXIT));
  EXPECT_EQ(ToWxCommandId(1016), 1016);
  EXPECT_EQ(FromWxCommandId(0x7FFE), 0u);  // never given out

  // The update pass: handler, else enabled exactly with a command handler.
  frame->started = true;
  bar->GetMenu(0)->UpdateUI(wxFrameWindow);
  bar->GetMenu(1)->UpdateUI(wxFrameWindow);
  EXPECT_FALSE(bar->FindItem(ToWxCommandId(kStart))->IsEnabled());
  EXPECT_TRUE(bar->FindItem(ToWxCommandId(kStart))->IsChecked());
  EXPECT_TRUE(bar->FindItem(ToWxCommandId(ID_APP_EXIT))->IsEnabled());
  EXPECT_FALSE(bar->FindItem(ToWxCommandId(ID_HELP_INDEX))->IsEnabled());
  EXPECT_FALSE(bar->FindItem(ToWxCommandId(ID_APP_ABOUT))->IsEnabled());

  // A chosen item reaches ON_COMMAND by its own id.
  wxCommandEvent exit(wxEVT_MENU, ToWxCommandId(ID_APP_EXIT));
  exit.SetEventObject(wxFrameWindow);
  wxFrameWindow->GetEventHandler()->ProcessEvent(exit);
  wxCommandEvent start(wxEVT_MENU, ToWxCommandId(kStart));
  start.SetEventObject(wxFrameWindow);
  wxFrameWindow->GetEventHandler()->ProcessEvent(start);

  // The status prompt of a highlighted item is the command's string.
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, ToWxCommandId(ID_APP_EXIT), bar->GetMenu(0));
  wxFrameWindow->GetEventHandler()->ProcessEvent(highlight);
  EXPECT_EQ(status.GetPaneText(0), u"Завершить работу программы");
  // ... and what the bar shows.
  auto* wxStatus = dynamic_cast<wxStatusBar*>(WxWindowOf(&status));
  ASSERT_NE(wxStatus, nullptr);
  EXPECT_EQ(wxStatus->GetStatusText(), wxString::FromUTF8("Завершить работу программы"));

  // The frame's accelerator for the standard command.
  MSG key;
  key.hwnd = frame;
  key.message = WM_KEYDOWN;
  key.wParam = 'Q';
  SetModifierKeys(true, false, false);
  EXPECT_TRUE(frame->PreTranslateMessage(&key));
  SetModifierKeys(false, false, false);
  EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_APP_EXIT, kStart, ID_APP_EXIT}));

  status.DestroyWindow();
  frame->DestroyWindow();
  testing::Pump(50);
  wxSetAssertHandler(previous);
  EXPECT_EQ(g_asserts, 0);
}

class LimitedFrame : public CFrameWnd {
 public:
  void OnGetMinMaxInfo(MINMAXINFO* info) { info->ptMinTrackSize = {520, 410}; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LimitedFrame, CFrameWnd)
  ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

TEST(FrameGui, FirstFrameTakesAShareOfTheScreenAndItsMinimumReachesTheToolkit) {
  constexpr UINT kLimited = 9702;
  ModuleResources(nullptr).AddString(kLimited, u"Рамка");
  auto* frame = new LimitedFrame;
  ASSERT_TRUE(frame->LoadFrame(kLimited));
  frame->ShowWindow(SW_SHOW);
  wxWindow* window = WxWindowOf(frame);
  ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
  testing::Pump(50);
  const wxRect work = wxDisplay(0u).GetClientArea();
  EXPECT_TRUE(work.Contains(window->GetScreenRect()));
  EXPECT_GE(window->GetSize().x, work.width * 3 / 4 - 1);
  EXPECT_GE(window->GetSize().y, work.height * 3 / 4 - 1);
  // The answer to WM_GETMINMAXINFO is the toolkit's minimum: the window
  // cannot be made smaller than that.
  EXPECT_EQ(window->GetMinSize(), wxSize(520, 410));
  window->SetSize(300, 250);
  testing::Pump(50);
  EXPECT_GE(window->GetSize().x, 520);
  EXPECT_GE(window->GetSize().y, 410);
  frame->DestroyWindow();
  testing::Pump(20);
}

}  // namespace
}  // namespace qiro::mfc
