// Frames without a display: the dock geometry of the bars, the frame's
// command routing, menus and accelerators from the resources, the idle
// update of menu commands.
#include <gtest/gtest.h>

#include "platform/mfc/App.h"
#include "platform/mfc/Frame.h"

namespace qiro::mfc {
namespace {

// Each bar cuts its strip from what the earlier ones left, so order decides the corners. The two
// bottom bars take 20 and 100 of the height, leaving 480; the left bar takes 200 of the width, and
// the top bar, coming last, spans only 200 to 800.
TEST(DockLayout, BarsTakeTheirSidesInOrder) {
  // The administrator's arrangement: status bar, log bar, tree bar, caption bar.
  auto r = DockLayout(CRect(0, 0, 800, 600), {{CBRS_ALIGN_BOTTOM, {32767, 20}},
                                              {CBRS_ALIGN_BOTTOM, {32767, 100}},
                                              {CBRS_ALIGN_LEFT, {200, 32767}},
                                              {CBRS_ALIGN_TOP, {32767, 20}}});
  ASSERT_EQ(r.bars.size(), 4u);
  EXPECT_EQ(r.bars[0], CRect(0, 580, 800, 600));
  EXPECT_EQ(r.bars[1], CRect(0, 480, 800, 580));
  EXPECT_EQ(r.bars[2], CRect(0, 0, 200, 480));
  EXPECT_EQ(r.bars[3], CRect(200, 0, 800, 20));
  EXPECT_EQ(r.rest, CRect(200, 20, 800, 480));
}

// The right bar takes 80 of 100, so the left one, also asking for 80, gets the remaining 20. The
// third names no side and gets an empty rectangle. The cross size of 0 does not matter: both side
// bars fill the full height of 50.
TEST(DockLayout, BarsNeverTakeMoreThanIsLeft) {
  auto r = DockLayout(CRect(0, 0, 100, 50), {{CBRS_ALIGN_RIGHT, {80, 0}}, {CBRS_ALIGN_LEFT, {80, 0}}, {0, {10, 10}}});
  EXPECT_EQ(r.bars[0], CRect(20, 0, 100, 50));
  EXPECT_EQ(r.bars[1], CRect(0, 0, 20, 50));
  EXPECT_TRUE(r.bars[2].IsRectEmpty());
  EXPECT_EQ(r.rest, CRect(20, 0, 20, 50));
}

// A bar of fixed thickness: size_ is its height when horizontal and its width when vertical, while
// the base class supplies the extent along the side.
class SizedBar : public CControlBar {
 public:
  explicit SizedBar(LONG size) : size_(size) {}
  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override {
    CSize s = CControlBar::CalcFixedLayout(stretch, horz);
    (horz ? s.cy : s.cx) = size_;
    return s;
  }

 private:
  LONG size_;
};

class TestFrame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  // Borrowed. The test must clear it before the page is destroyed, since OnCmdMsg calls through
  // it.
  CWnd* page = nullptr;
  void OnSave() { commands.push_back(32770); }
  void OnHelpIndex() { commands.push_back(ID_HELP_INDEX); }
  void OnUpdateStart(CCmdUI* ui) { ui->Enable(FALSE); }
  // The page gets commands first.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
    // TRUE from the page ends the routing, so the frame sees just the commands the page has no
    // handler for.
    if (page && page->OnCmdMsg(id, code, extra, info)) return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, extra, info);
  }
  DECLARE_MESSAGE_MAP()
};

// 32772 is left out on purpose of the checks below: it is the menu command that has neither a
// handler nor an update handler.
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
  ON_COMMAND(32770, &TestFrame::OnSave)
  ON_COMMAND(ID_HELP_INDEX, &TestFrame::OnHelpIndex)
  ON_UPDATE_COMMAND_UI(32771, &TestFrame::OnUpdateStart)
END_MESSAGE_MAP()

class CopyPage : public CWnd {
 public:
  int copies = 0;
  void OnCopy() { ++copies; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CopyPage, CWnd)
  ON_COMMAND(ID_EDIT_COPY, &CopyPage::OnCopy)
END_MESSAGE_MAP()

class MenuState : public CCmdUI {
 public:
  bool enabled = true;
  void Enable(BOOL on) override {
    // Marks that an answer was given, which tells an explicit Enable apart from a command no
    // update handler dealt with.
    m_bEnableChanged = TRUE;
    enabled = on != FALSE;
  }
};

TEST(FrameWindow, ResourcesRoutingAcceleratorsAndBars) {
  ResourceSet& res = ModuleResources(nullptr);
  res.AddString(9128, u"Администратор QiroOPC 2021\nQiroOPC");
  res.AddString(32770, u"Сохранить изменения\nСохранить");
  res.AddMenu({9128,
               {MenuTemplateItem::Popup(u"&Файл", {MenuTemplateItem::Command(32770, u"&Сохранить")}),
                MenuTemplateItem::Popup(u"&Сервис", {MenuTemplateItem::Command(32771, u"Старт"),
                                                     MenuTemplateItem::Command(32772, u"Стоп")})}});
  res.AddAccelerators(
      {9128, {{FVIRTKEY | FCONTROL, 'C', WORD(ID_EDIT_COPY)}, {FVIRTKEY, WORD(VK_F1), WORD(ID_HELP_INDEX)}}});
  // On the heap because the frame deletes itself when its window is destroyed; the bars and the
  // page are locals and are destroyed by hand before it.
  auto* frame = new TestFrame;
  ASSERT_TRUE(frame->LoadFrame(9128));
  // One id, 9128, serves the string, the menu and the accelerators. The title is the part of the
  // string before the line break.
  EXPECT_EQ(frame->GetWindowText(), u"Администратор QiroOPC 2021");
  ASSERT_NE(frame->GetMenu(), nullptr);
  EXPECT_EQ(GetMenuItemCount(frame->GetMenu()), 2);

  // Bars and the pane.
  CStatusBar status;
  ASSERT_TRUE(status.Create(frame));
  SizedBar tree(200);
  // Set before the frame is resized, as the layout reads the side from this style.
  tree.m_dwStyle = CBRS_ALIGN_LEFT;
  ASSERT_TRUE(tree.CreateEx(0, u"Bar", u"", WS_CHILD | WS_VISIBLE, RECT{}, frame, 0xE820));
  CopyPage page;
  ASSERT_TRUE(page.CreateEx(0, u"Page", u"", WS_CHILD | WS_VISIBLE, RECT{}, frame, AFX_IDW_PANE_FIRST));
  frame->page = &page;
  frame->MoveWindow(0, 0, 640, 480);
  CRect r;
  page.GetWindowRect(&r);
  // Of 640 by 480, the tree bar takes 200 at the left and the status bar 20 at the bottom; the
  // page gets the rest.
  EXPECT_EQ(r, CRect(200, 0, 640, 460));
  RECT query{};
  // reposQuery only works out the free rectangle and moves nothing, so it must agree with where
  // the page already is.
  RepositionBars(frame, 0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &query);
  EXPECT_EQ(CRect(query), CRect(200, 0, 640, 460));

  // Accelerators become commands; the page sees them first.
  auto Key = [&](UINT vk, LPARAM mods) {
    MSG m;
    m.hwnd = frame;
    m.message = WM_KEYDOWN;
    m.wParam = vk;
    // The modifier state is shared, not part of the message, so each message has to be translated
    // before the next one is made. Bit 0 of mods stands for Ctrl.
    SetModifierKeys(mods & 1, false, false);
    return m;
  };
  MSG key = Key('C', 0x1);
  EXPECT_TRUE(frame->PreTranslateMessage(&key));
  EXPECT_EQ(page.copies, 1);
  MSG f1 = Key(VK_F1, 0);
  EXPECT_TRUE(frame->PreTranslateMessage(&f1));
  MSG plain = Key('C', 0);
  EXPECT_FALSE(frame->PreTranslateMessage(&plain));
  // Ctrl+C was used up by the page and plain C matches no accelerator, so F1 alone reached the
  // frame.
  EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_HELP_INDEX}));

  // Menu commands: update handler, else enabled exactly with a handler.
  MenuState save, start, stop;
  save.m_nID = 32770;
  start.m_nID = 32771;
  stop.m_nID = 32772;
  frame->UpdateMenuCommand(&save);
  frame->UpdateMenuCommand(&start);
  frame->UpdateMenuCommand(&stop);
  EXPECT_TRUE(save.enabled);
  EXPECT_FALSE(start.enabled);
  // Save has a command handler, Start is switched off by its update handler, and Stop has neither.
  EXPECT_FALSE(stop.enabled);

  frame->SetMessageText(32770);
  // As with the title, the status bar shows the part before the line break.
  EXPECT_EQ(status.GetPaneText(0), u"Сохранить изменения");
  frame->page = nullptr;
  page.DestroyWindow();
  tree.DestroyWindow();
  status.DestroyWindow();
  frame->DestroyWindow();  // deletes the frame
}

}  // namespace
}  // namespace qiro::mfc
