// The window layer without a display: the window-procedure contract, message
// maps, command routing, the update-UI rule and the exception barrier.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {
namespace {

// Exercises CWnd from message delivery to destruction: messages enter through the window
// procedure, are matched against message maps from the derived class down to the base, and end in
// handlers that log to Probe::seen. Other tests swap the procedure, throw from a handler, run the
// idle update of dialog controls, and check geometry and creation failure. A window object's
// address also serves as its HWND, so a CWnd can outlive its window and still be asked about it.
constexpr UINT WM_PING = WM_USER + 200;

class Probe : public CWnd {
 public:
  std::vector<std::string> seen;
  bool throwOnCommand = false;
  // -1 means that no WM_SIZE has arrived, as no real width is negative.
  int sizeCx = -1;

  void OnSave() {
    // Logged before the throw, so the entry proves that the handler ran even when it fails.
    seen.push_back("save");
    if (throwOnCommand) throw std::runtime_error("layer failed");
  }
  void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateEnabled(CCmdUI* ui) { ui->Enable(TRUE); }
  void OnRange(UINT id) { seen.push_back("range " + std::to_string(id)); }
  // The value stored in result becomes the return value of the WM_NOTIFY message.
  void OnSelChanging(NMHDR* hdr, LRESULT* result) {
    seen.push_back("notify " + std::to_string(hdr->idFrom));
    *result = 1;
  }
  LRESULT OnPing(WPARAM w, LPARAM l) { return LRESULT(w + WPARAM(l)); }
  void OnSize(UINT type, int cx, int cy) {
    sizeCx = cx;
    CWnd::OnSize(type, cx, cy);
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Probe, CWnd)
  ON_COMMAND(32770, &Probe::OnSave)
  ON_UPDATE_COMMAND_UI(32770, &Probe::OnUpdateSave)
  ON_UPDATE_COMMAND_UI(1001, &Probe::OnUpdateEnabled)
  ON_COMMAND_RANGE(1010, 1012, &Probe::OnRange)
  ON_NOTIFY(TVN_SELCHANGING, 1128, &Probe::OnSelChanging)
  ON_MESSAGE(WM_PING, &Probe::OnPing)
  ON_WM_SIZE()
END_MESSAGE_MAP()

// A derived class: its own entries first, then the base's.
class DerivedProbe : public Probe {
 public:
  void OnSaveHere() { seen.push_back("derived save"); }
  DECLARE_MESSAGE_MAP()
};

// Naming Probe as the base lets ids without an entry here, such as 1011, fall through to its map.
BEGIN_MESSAGE_MAP(DerivedProbe, Probe)
  ON_COMMAND(32770, &DerivedProbe::OnSaveHere)
END_MESSAGE_MAP()

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

TEST(WindowProc, DefaultProcedureRunsTheMessageMap) {
  Probe w;
  ASSERT_TRUE(w.CreateEx(0, u"Probe", u"", WS_VISIBLE, Rect(0, 0, 100, 50), nullptr, 0));
  EXPECT_EQ(GetWindowLongPtrW(&w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AfxWndProc));
  EXPECT_EQ(w.SendMessage(WM_PING, 2, 3), 5);
  w.MoveWindow(0, 0, 120, 50);
  EXPECT_EQ(w.sizeCx, 120);
  EXPECT_EQ(w.SendMessage(WM_COMMAND, MAKEWPARAM(32770, 0), 0), 0);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"save"}));
}

std::vector<UINT> g_hooked;
// A window procedure is a plain function with no object to hold state, so the log and the
// procedure to chain to are globals. The test clears the log and sets g_previous itself.
WNDPROC g_previous = nullptr;
LRESULT Hooked(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  g_hooked.push_back(msg);
  // Answering without forwarding keeps OnPing from running: the reply is 99, not 2 + 3 = 5.
  if (msg == WM_PING) return 99;
  return CallWindowProcW(g_previous, hwnd, msg, w, l);
}

TEST(WindowProc, ReplacedProcedureSeesEveryMessageFirst) {
  g_hooked.clear();
  Probe w;
  ASSERT_TRUE(w.CreateEx(0, u"Probe", u"", 0, Rect(0, 0, 10, 10), nullptr, 0));
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(&w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Hooked)));
  EXPECT_EQ(g_previous, &AfxWndProc);
  EXPECT_EQ(w.SendMessage(WM_PING, 2, 3), 99);
  w.MoveWindow(0, 0, 30, 10);  // WM_SIZE goes through the procedure too
  // A posted message waits in the queue until PumpQueuedMessages delivers it, so the pump has to
  // run before DestroyWindow.
  EXPECT_TRUE(w.PostMessage(WM_PING, 1, 1));
  PumpQueuedMessages();
  w.DestroyWindow();
  // Creation messages are missing because the swap happens after CreateEx. WM_NCDESTROY comes
  // last, and the replacement is still in place to see it.
  EXPECT_EQ(g_hooked, (std::vector<UINT>{WM_PING, WM_SIZE, WM_PING, WM_DESTROY, WM_NCDESTROY}));
  // Shows that forwarding works: the size reached Probe only through g_previous.
  EXPECT_EQ(w.sizeCx, 30);
  EXPECT_FALSE(IsWindow(&w));
}

TEST(MessageMaps, DerivedEntriesWinAndRangesAndNotificationsRoute) {
  DerivedProbe w;
  ASSERT_TRUE(w.CreateEx(0, u"Probe", u"", 0, Rect(0, 0, 10, 10), nullptr, 0));
  w.SendMessage(WM_COMMAND, MAKEWPARAM(32770, 0), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(1011, BN_CLICKED), 0);
  // 1013 lies just past the range 1010 to 1012, which includes both ends; nothing handles it, so
  // the answer is 0 and the log gains no entry.
  EXPECT_EQ(w.SendMessage(WM_COMMAND, MAKEWPARAM(1013, BN_CLICKED), 0), 0);
  NMHDR hdr{nullptr, 1128, TVN_SELCHANGING};
  EXPECT_EQ(w.SendMessage(WM_NOTIFY, 1128, LPARAM(&hdr)), 1);
  // The code stays the same and only the id changes: a notification entry needs both to match.
  hdr.idFrom = 1129;
  EXPECT_EQ(w.SendMessage(WM_NOTIFY, 1129, LPARAM(&hdr)), 0);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"derived save", "range 1011", "notify 1128"}));
}

TEST(ExceptionBarrier, HandlerErrorIsReportedAndTheMessageAnswersZero) {
  std::vector<std::u16string> reports;
  // The reporter is process-wide and this one refers to a local vector, so the previous one is
  // kept and put back at the end of the test.
  auto old = SetExceptionReporter([&](std::u16string_view t) { reports.emplace_back(t); });
  Probe w;
  ASSERT_TRUE(w.CreateEx(0, u"Probe", u"", 0, Rect(0, 0, 10, 10), nullptr, 0));
  w.throwOnCommand = true;
  EXPECT_NO_THROW(w.SendMessage(WM_COMMAND, MAKEWPARAM(32770, 0), 0));
  EXPECT_EQ(w.SendMessage(WM_PING, 1, 1), 2);  // the window keeps working
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"layer failed"}));
  SetExceptionReporter(std::move(old));
}

// The idle update of a dialog's controls: a push button with neither an
// update nor a command handler is disabled.
TEST(UpdateUi, PushButtonWithoutHandlersIsDisabled) {
  Probe page;
  ASSERT_TRUE(page.CreateEx(0, u"Probe", u"", WS_VISIBLE, Rect(0, 0, 200, 100), nullptr, 0));
  CWnd save, open, orphan, noUpdateButCommand;
  save.Create(u"Button", u"Save", WS_VISIBLE | BS_PUSHBUTTON, Rect(0, 0, 10, 10), &page, 32770);
  open.Create(u"Button", u"Open", WS_VISIBLE | BS_PUSHBUTTON, Rect(0, 0, 10, 10), &page, 1001);
  orphan.Create(u"Button", u"Orphan", WS_VISIBLE | BS_PUSHBUTTON, Rect(0, 0, 10, 10), &page, 1002);
  noUpdateButCommand.Create(u"Button", u"R", WS_VISIBLE | BS_PUSHBUTTON, Rect(0, 0, 10, 10), &page, 1011);
  CWnd check, label;
  check.Create(u"Button", u"C", WS_VISIBLE | BS_AUTOCHECKBOX, Rect(0, 0, 10, 10), &page, 1003);
  label.Create(u"Static", u"L", WS_VISIBLE, Rect(0, 0, 10, 10), &page, UINT(-1));
  // TRUE asks for push buttons without handlers to be disabled. A command entry is enough to stay
  // enabled, and 1011 gets one from the range 1010 to 1012.
  page.UpdateDialogControls(&page, TRUE);
  EXPECT_FALSE(save.IsWindowEnabled());               // its update handler disables it
  EXPECT_TRUE(open.IsWindowEnabled());                // update handler only
  EXPECT_FALSE(orphan.IsWindowEnabled());             // neither handler
  EXPECT_TRUE(noUpdateButCommand.IsWindowEnabled());  // command handler only
  EXPECT_TRUE(check.IsWindowEnabled());               // auto check boxes stay
  EXPECT_TRUE(label.IsWindowEnabled());
}

TEST(Windows, TreeOrderGeometryAndDestructionOrder) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"Probe", u"", WS_VISIBLE, Rect(100, 50, 400, 250), nullptr, 0));
  CWnd a, b;
  a.Create(u"Static", u"label", WS_VISIBLE, Rect(10, 10, 60, 20), &parent, UINT(-1));
  b.Create(u"Edit", u"", WS_VISIBLE, Rect(70, 10, 170, 30), &parent, 57636);
  EXPECT_EQ(parent.GetDlgItem(57636), &b);
  // Siblings are kept in creation order, so a, made first, precedes b and has nothing before it.
  EXPECT_EQ(b.GetWindow(GW_HWNDPREV), &a);
  EXPECT_EQ(a.GetWindow(GW_HWNDPREV), nullptr);
  EXPECT_EQ(a.GetDlgCtrlID(), -1);
  CRect r;
  b.GetWindowRect(&r);
  // Screen coordinates add the parent's origin (100, 50): 70 + 100 = 170 and 10 + 50 = 60.
  // ScreenToClient takes it off both corners again.
  EXPECT_EQ(r, CRect(170, 60, 270, 80));
  parent.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(70, 10, 170, 30));
  b.SetWindowText(u"абв");
  EXPECT_EQ(b.GetWindowText(), u"абв");
  // Destroying the parent takes the child windows along, while the C++ objects a and b live on
  // with a null handle.
  parent.DestroyWindow();
  EXPECT_FALSE(IsWindow(&a));
  EXPECT_FALSE(IsWindow(&b));
  EXPECT_EQ(a.GetSafeHwnd(), nullptr);
}

TEST(Windows, NegativeSizesBecomeEmpty) {
  // The parent sits at the origin, so the screen rectangles read below equal the child's
  // coordinates in it.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"Probe", u"", WS_VISIBLE, Rect(0, 0, 400, 250), nullptr, 0));
  CWnd child;
  child.Create(u"Static", u"", WS_VISIBLE, Rect(10, 10, 60, 20), &parent, 1000);
  // Width and height are clamped separately: 18 x -37 becomes 18 x 0, keeping the valid width. The
  // position is applied even when both collapse.
  const struct {
    int cx, cy, width, height;
  } cases[] = {{18, -37, 18, 0}, {-5, 20, 0, 20}, {-1, -1, 0, 0}, {30, 40, 30, 40}};
  for (const auto& c : cases) {
    child.SetWindowPos(nullptr, 4, 5, c.cx, c.cy, SWP_NOZORDER);
    CRect r;
    child.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), c.width) << c.cx;
    EXPECT_EQ(r.Height(), c.height) << c.cy;
    EXPECT_EQ(r.left, 4);
  }
  parent.DestroyWindow();
}

class Refuses : public CWnd {
 public:
  // -1 from WM_CREATE cancels the creation, so CreateEx fails and the object is left without a
  // handle.
  int OnCreate(LPCREATESTRUCT) { return -1; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Refuses, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(Windows, CreateFailsWhenOnCreateRefuses) {
  Refuses w;
  EXPECT_FALSE(w.CreateEx(0, u"Probe", u"", 0, Rect(0, 0, 1, 1), nullptr, 0));
  EXPECT_EQ(w.GetSafeHwnd(), nullptr);
}

}  // namespace
}  // namespace qiro::mfc
