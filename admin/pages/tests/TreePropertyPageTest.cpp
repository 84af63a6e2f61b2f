// The page base on message-only windows: the filter's delay, Escape and the
// clear button, the idle update of the buttons, the order of the page's
// hooks at creation and the filter icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/pages/TreePropertyPage.h"
#include "admin/res/AdminResources.h"
#include "admin/res/DialogItems.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// Drives the page base with messages sent by hand, so no test waits for a real timer or moves a
// real mouse. Two dialog templates are registered, one with the filter controls and one without; a
// ProbePage made from one of them inside a host window records the hooks called and the filter
// text at each refresh. The tests set texts, send timer, key, command, paint or idle messages and
// compare the records and the controls' state. Focus matters throughout, because the page tells
// typing from a program's change by it.
constexpr UINT kFilterPage = 9701;
constexpr UINT kPlainPage = 9702;
constexpr int kNoHandlerButton = 1000;
// This button has an entry in ProbePage's message map and kNoHandlerButton has none; the idle
// update test rests on that difference.
constexpr int kCommandButton = 1001;
constexpr int kRadio = 1080;

DialogItem Item(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
  return DialogControl(cls, id, std::move(text), WS_VISIBLE | style, rect);
}

void RegisterTemplates() {
  // The initializer of the static runs once per process, so calling this from SetUp for each test
  // adds the templates a single time.
  static const bool done = [] {
    RegisterAdminResources();
    ResourceSet& res = ModuleResources(nullptr);
    DialogTemplate filter;
    filter.id = kFilterPage;
    filter.style = WS_CHILD | DS_CONTROL;
    filter.rect = {0, 0, 300, 180};
    // The order counts: the icon label stands right before the filter edit, and the tests reach it
    // as the edit's previous sibling.
    filter.items = {
        Item(kButtonClass, kNoHandlerButton, u"Без обработчика", BS_PUSHBUTTON, {4, 4, 60, 18}),
        Item(kButtonClass, kCommandButton, u"С командой", BS_PUSHBUTTON, {64, 4, 120, 18}),
        Item(kButtonClass, kRadio, u"Переключатель", BS_AUTORADIOBUTTON, {124, 4, 200, 18}),
        Item(kStaticClass, -1, u"", SS_ICON, {4, 24, 14, 34}),
        Item(kEditClass, kFilterEditId, u"", ES_AUTOHSCROLL | WS_TABSTOP, {16, 24, 200, 36}),
        Item(kButtonClass, kFilterClearId, u"", BS_PUSHBUTTON, {204, 24, 218, 36}),
    };
    res.AddDialog(filter);
    DialogTemplate plain;
    plain.id = kPlainPage;
    plain.style = WS_CHILD | DS_CONTROL;
    plain.rect = {0, 0, 300, 180};
    // An edit under another id than kFilterEditId, so the page has text to type into but no
    // filter.
    plain.items = {Item(kEditClass, 1016, u"", ES_AUTOHSCROLL, {4, 4, 200, 16})};
    res.AddDialog(plain);
    return true;
  }();
  (void)done;
}

TEST(PageBackgroundColour, SevenTenthsHighlightThreeTenthsFaceRoundedDown) {
  struct Case {
    COLORREF face, highlight, page;
  };
  // The first row traced: 0.7 * 255 + 0.3 * 240 = 178.5 + 72 = 250.5, cut to 250. Rows two and
  // three swap black and white, which shows up exchanged weights. The middle channel of the last
  // row is exactly 2, so a sum falling just below it would be cut to 1.
  const Case cases[] = {
      {RGB(240, 240, 240), RGB(255, 255, 255), RGB(250, 250, 250)},
      {RGB(0, 0, 0), RGB(255, 255, 255), RGB(178, 178, 178)},        // 178.5
      {RGB(255, 255, 255), RGB(0, 0, 0), RGB(76, 76, 76)},           // 76.5
      {RGB(212, 208, 200), RGB(255, 255, 255), RGB(242, 240, 238)},  // 242.1, 240.9, 238.5
      {RGB(1, 2, 3), RGB(3, 2, 1), RGB(2, 2, 1)},                    // 2.4, 2, 1.6: channels apart
  };
  for (const Case& c : cases) EXPECT_EQ(PageBackgroundColour(c.face, c.highlight), c.page);
}

// The two lists are not cleared between steps, so a test that acts several times compares the
// running total.
class ProbePage : public CTreePropertyPage {
 public:
  explicit ProbePage(UINT id) : CTreePropertyPage(id) {}
  void DoDataExchange(CDataExchange*) override { calls.push_back("DoDataExchange"); }
  void SetupLayout() override {
    // Notes whether the layout was already attached to the window when the hook ran, not just that
    // it ran.
    calls.push_back(std::string("SetupLayout hooked=") + (m_layout.IsHooked() ? "1" : "0"));
  }
  void InitFilterControls() override {
    calls.push_back("InitFilterControls");
    // The base version still runs, so the filter controls are set up as on a page that does not
    // override the hook.
    CTreePropertyPage::InitFilterControls();
  }
  // Taking the text at this moment shows both that a refresh came and what the page would have
  // filtered by.
  void RefreshContent() override { refreshed.push_back(GetFilterText().str()); }
  // Empty on purpose: its message map entry alone keeps the button enabled in the idle update.
  void OnCommandButton() {}

  std::vector<std::string> calls;
  std::vector<std::u16string> refreshed;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbePage, CTreePropertyPage)
  ON_BN_CLICKED(kCommandButton, &ProbePage::OnCommandButton)
END_MESSAGE_MAP()

class TreePropertyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTemplates();
    ASSERT_TRUE(area_.CreateEx(0, u"Area", u"", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, kPageControlId));
  }
  void Create(ProbePage& page) { ASSERT_TRUE(page.CreatePage(&area_)); }
  // The focus goes first, since a text set while the edit lacks it starts no refresh, as
  // TextSetByTheProgramStartsNoRefresh checks.
  static void Type(CWnd* edit, const char16_t* text) {
    edit->SetFocus();
    edit->SetWindowText(text);
  }
  // Sends the timer message directly, so the delay itself need not pass.
  static void Tick(CWnd& page, UINT_PTR id = kFilterTimerId) { page.SendMessage(WM_TIMER, id); }
  // The message goes to the focused window, as a real key press does, so the focus must be set
  // before the call. TRUE means the page consumed the key.
  static BOOL Key(CWnd& page, UINT vk) {
    MSG msg;
    msg.hwnd = CWnd::GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    return page.PreTranslateMessage(&msg);
  }

  // A member of the fixture, so it outlives the pages, which are locals of the test bodies.
  CWnd area_;
};

TEST_F(TreePropertyPageTest, CreationRunsExchangeLayoutThenFilterIcons) {
  ProbePage page(kFilterPage);
  EXPECT_EQ(page.GetItem(), nullptr);
  auto* item = reinterpret_cast<CTreeItem*>(&area_);  // only stored, never followed
  EXPECT_TRUE(page.SetItem(item));
  EXPECT_EQ(page.GetItem(), item);
  Create(page);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"DoDataExchange", "SetupLayout hooked=1", "InitFilterControls"}));
  EXPECT_TRUE(page.GetLayout().IsHooked());
  // The label before the edit and the clear button carry their icons.
  CWnd* label = page.GetDlgItem(kFilterEditId)->GetNextWindow(GW_HWNDPREV);
  EXPECT_NE(static_cast<CStatic*>(label)->GetIcon(), nullptr);
  auto* clear = static_cast<CButton*>(page.GetDlgItem(kFilterClearId));
  HICON icon = clear->SetIcon(nullptr);  // answers the icon it had
  EXPECT_NE(icon, nullptr);
  // Reading the icon took it off the button, so it is put back.
  clear->SetIcon(icon);
  // Setting up the filter controls must not count as a change of the filter.
  EXPECT_TRUE(page.refreshed.empty());
}

TEST_F(TreePropertyPageTest, TypingRefreshesOnceAfterTheDelay) {
  ProbePage page(kFilterPage);
  Create(page);
  CWnd* edit = page.GetDlgItem(kFilterEditId);
  // Three changes leave one pending delay, and the single tick refreshes with the last text, not
  // once for each change.
  Type(edit, u"T");
  Type(edit, u"Te");
  Type(edit, u"Tem");
  EXPECT_TRUE(page.refreshed.empty());  // nothing before the timer
  Tick(page);
  EXPECT_EQ(page.refreshed, (std::vector<std::u16string>{u"Tem"}));
  Tick(page);     // a late tick of the stopped timer
  Tick(page, 1);  // another timer of the page
  EXPECT_EQ(page.refreshed.size(), 1u);
  EXPECT_EQ(page.GetFilterText(), u"Tem");
}

TEST_F(TreePropertyPageTest, TextSetByTheProgramStartsNoRefresh) {
  ProbePage page(kFilterPage);
  Create(page);
  // Moves the focus off the edit, so that the next line is a program's change and not typing.
  page.GetDlgItem(kNoHandlerButton)->SetFocus();
  page.GetDlgItem(kFilterEditId)->SetWindowText(u"abc");
  Tick(page);
  EXPECT_TRUE(page.refreshed.empty());
  // The edit shows "abc" but the filter text is still empty: the page keeps its own copy and does
  // not read the edit on demand.
  EXPECT_TRUE(page.GetFilterText().IsEmpty());
}

TEST_F(TreePropertyPageTest, EscapeAndClearButtonEmptyTheFilterAtOnce) {
  ProbePage page(kFilterPage);
  Create(page);
  CWnd* edit = page.GetDlgItem(kFilterEditId);
  Type(edit, u"abc");
  EXPECT_TRUE(Key(page, VK_ESCAPE));  // consumed: the page does not close
  // No tick was sent, so this refresh came from the key itself.
  EXPECT_EQ(page.refreshed, (std::vector<std::u16string>{u""}));
  EXPECT_EQ(edit->GetWindowText(), u"");
  Tick(page);  // the pending delay went with it
  EXPECT_EQ(page.refreshed.size(), 1u);

  Type(edit, u"xyz");
  page.SendMessage(WM_COMMAND, MAKEWPARAM(kFilterClearId, BN_CLICKED), LPARAM(page.GetDlgItem(kFilterClearId)));
  // "xyz" is missing here: the button was pressed before a tick, so that text never reached a
  // refresh.
  EXPECT_EQ(page.refreshed, (std::vector<std::u16string>{u"", u""}));
  EXPECT_TRUE(page.GetFilterText().IsEmpty());

  // Escape elsewhere, and other keys, go on as usual.
  page.GetDlgItem(kNoHandlerButton)->SetFocus();
  EXPECT_FALSE(Key(page, VK_ESCAPE));
  edit->SetFocus();
  EXPECT_FALSE(Key(page, VK_RETURN));
  EXPECT_EQ(page.refreshed.size(), 2u);
}

TEST_F(TreePropertyPageTest, PageWithoutFilterNeverRefreshes) {
  ProbePage page(kPlainPage);
  Create(page);
  // The hook is called for a page without a filter too, so it has to cope with the controls being
  // absent.
  EXPECT_EQ(page.calls.back(), "InitFilterControls");
  Type(page.GetDlgItem(1016), u"abc");
  Tick(page);
  EXPECT_FALSE(Key(page, VK_ESCAPE));
  page.SendMessage(WM_COMMAND, MAKEWPARAM(kFilterClearId, BN_CLICKED), 0);
  EXPECT_TRUE(page.refreshed.empty());
}

TEST_F(TreePropertyPageTest, PageColourUnderItsButtonsAndLabels) {
  const int indices[] = {COLOR_BTNFACE, COLOR_BTNHIGHLIGHT};
  const COLORREF values[] = {RGB(240, 240, 240), RGB(255, 255, 255)};
  ASSERT_TRUE(SetSysColors(2, indices, values));
  ProbePage page(kFilterPage);
  Create(page);
  // The background: every pixel of the client area.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 8, 8));
  dc.SelectObject(&bitmap);
  // Counted after the page, the bitmap and its context exist, so what the painting below adds is
  // the page's brush alone.
  size_t objects = LiveGdiObjects();
  for (int i = 0; i < 3; ++i) EXPECT_NE(page.SendMessage(WM_ERASEBKGND, WPARAM(dc.GetSafeHdc())), 0);
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(250, 250, 250));
  EXPECT_EQ(dc.GetPixel(7, 7), RGB(250, 250, 250));
  EXPECT_EQ(LiveGdiObjects(), objects + 1);  // one brush, however often it paints

  // Buttons of every kind drawn on the page, icons on its brush, edits as
  // they are.
  for (int id : {kRadio, kNoHandlerButton}) {
    ControlColours button = QueryControlColours(page.GetDlgItem(id));
    EXPECT_TRUE(button.asked);
    EXPECT_TRUE(button.hollow);
    EXPECT_FALSE(button.hasBackground);  // the toolkit's indicators stay visible
  }
  CWnd* icon = page.GetDlgItem(kFilterEditId)->GetNextWindow(GW_HWNDPREV);
  ControlColours iconColours = QueryControlColours(icon);
  EXPECT_FALSE(iconColours.hollow);
  EXPECT_EQ(iconColours.background, RGB(250, 250, 250));  // the brush's colour
  ControlColours edit = QueryControlColours(page.GetDlgItem(kFilterEditId));
  EXPECT_FALSE(edit.hasBackground);

  // A new scheme gives a new colour and still one brush.
  const COLORREF dark[] = {RGB(0, 0, 0), RGB(255, 255, 255)};
  ASSERT_TRUE(SetSysColors(2, indices, dark));
  page.SendMessage(WM_ERASEBKGND, WPARAM(dc.GetSafeHdc()));
  EXPECT_EQ(dc.GetPixel(3, 3), RGB(178, 178, 178));
  EXPECT_EQ(page.GetBackgroundColour(), RGB(178, 178, 178));
  // The count has not grown, so the brush of the old colour was released when the new one was
  // made.
  EXPECT_EQ(LiveGdiObjects(), objects + 1);
  // The system colours outlive this page; without this, later tests would run with the dark
  // scheme.
  ResetSysColors();
}

TEST_F(TreePropertyPageTest, IdleUpdateDisablesButtonsWithoutHandlers) {
  ProbePage page(kFilterPage);
  Create(page);
  // TRUE asks for buttons without a handler to be disabled.
  page.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_FALSE(page.GetDlgItem(kNoHandlerButton)->IsWindowEnabled());
  EXPECT_TRUE(page.GetDlgItem(kCommandButton)->IsWindowEnabled());
  // The radio button has no handler either, but the idle update disables push buttons and leaves
  // radio buttons alone.
  EXPECT_TRUE(page.GetDlgItem(kRadio)->IsWindowEnabled());
  // The clear button follows the filter text.
  EXPECT_FALSE(page.GetDlgItem(kFilterClearId)->IsWindowEnabled());
  Type(page.GetDlgItem(kFilterEditId), u"a");
  // No tick is sent in between, so the clear button comes on before the delayed refresh has run.
  page.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_TRUE(page.GetDlgItem(kFilterClearId)->IsWindowEnabled());
}

}  // namespace
}  // namespace qiro::admin
