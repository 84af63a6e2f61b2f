// Painting under Xvfb: a page erases its background in its own colour on
// WM_ERASEBKGND, a caption bar paints with CPaintDC on WM_PAINT, and the
// controls take the colours the page answers to WM_CTLCOLOR*; repainting
// keeps the number of GDI objects.
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/WxBinding.h"
#include "platform/mfc/tests/PageColours.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/image.h>

namespace qiro::mfc {
namespace {

using testing::Pump;
using testing::PumpUntil;

// The page and its caption bar count their own erases and paints, and the test waits on those
// counters before it looks at anything. It then checks the same colours twice, as wx background
// colours of the controls and as pixels of a screenshot, and at last repaints in a loop while
// watching the number of live GDI objects. System colours are shared state: they are set before
// the page exists and reset after it is gone.
constexpr UINT kPageDialog = 9801;

class CaptionBar : public CWnd {
 public:
  int paints = 0;
  CFont bold;
  void OnPaint() {
    CPaintDC dc(this);
    ++paints;
    CRect r;
    GetClientRect(&r);
    dc.FillRect(&r, GetSysColorBrush(COLOR_BTNSHADOW));
    // The font is made at the first paint and kept in the member, so later paints create no new
    // object and the count of live ones stays level.
    if (!bold.GetSafeHandle()) {
      LOGFONTW lf = DefaultGuiFont();
      lf.lfWeight = FW_BOLD;
      bold.CreateFontIndirect(&lf);
    }
    CFont* old = dc.SelectObject(&bold);
    dc.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    dc.SetBkMode(TRANSPARENT);
    r.left += 8;
    dc.DrawText(GetWindowText(), &r, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
    // The old font goes back before the device context ends, so the context does not hold on to
    // the member font.
    dc.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CaptionBar, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

class PageDialog : public CDialog {
 public:
  PageDialog() : CDialog(kPageDialog) {}
  CaptionBar caption;
  testing::PageColours colours;
  int erases = 0;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The bar is not in the template: it is created in pixels, 400 by 24 at the top of the client
    // area, once the dialog's window exists to be its parent.
    caption.CreateEx(0, u"CaptionBar", u"Сервер OPC UA opc.tcp://127.0.0.1:4840", WS_CHILD | WS_VISIBLE,
                     RECT{0, 0, 400, 24}, this, 1032);
    return TRUE;
  }
  BOOL OnEraseBkgnd(CDC* dc) {
    ++erases;
    return colours.Erase(this, dc);
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    HBRUSH brush = colours.ForControl(dc, wnd, kind);
    // A null brush means that the page has no colour of its own for this control, and the base
    // class answers.
    return brush ? brush : CDialog::OnCtlColor(dc, wnd, kind);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PageDialog, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void RegisterPage() {
  DialogTemplate t;
  t.id = kPageDialog;
  t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  t.caption = u"Страница";
  t.rect = {0, 0, 260, 120};
  // Edit 1016 is read-only and 1019 is not; the test expects the page's colour behind the first
  // and not behind the second.
  t.items = {
      {kButtonClass,
       1080,
       u"&Учетные сведения Windows",
       {},
       BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP,
       0,
       {10, 24, 200, 36},
       {}},
      {kStaticClass, 1035, u"&логин:", {}, SS_LEFT | WS_VISIBLE, 0, {10, 44, 60, 54}, {}},
      {kEditClass, 1016, u"/srv/maps/Город.qlf", {}, ES_READONLY | WS_VISIBLE, WS_EX_CLIENTEDGE, {64, 42, 250, 54}, {}},
      {kEditClass, 1019, u"оператор", {}, WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, {64, 60, 250, 72}, {}},
      {kButtonClass, 1000, u"Открыть", {}, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, {10, 90, 70, 104}, {}},
  };
  ModuleResources(nullptr).AddDialog(t);
}

COLORREF PixelAt(const wxImage& image, int x, int y) {
  return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(PaintingOnScreen, PageColoursItsBackgroundAndControlsWithoutLeakingObjects) {
  // Indices and values pair up by position. Fixed values make the pixel checks independent of the
  // desktop's colours.
  const int indices[] = {COLOR_BTNFACE, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
  const COLORREF values[] = {RGB(240, 240, 240), RGB(255, 255, 255), RGB(96, 96, 96)};
  SetSysColors(3, indices, values);
  // A destructor resets the colours even when a failed ASSERT leaves the test early. Declared
  // outside the inner block, it runs after the page is destroyed.
  struct Restore {
    ~Restore() { ResetSysColors(); }
  } restore;
  RegisterPage();
  {
    PageDialog page;
    ASSERT_TRUE(page.Create(kPageDialog));
    auto* window = dynamic_cast<wxDialog*>(WxWindowOf(&page));
    ASSERT_NE(window, nullptr);
    window->SetPosition(wxPoint(40, 40));
    page.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen() && page.erases > 0 && page.caption.paints > 0; }));
    Pump(300);

    const wxColour pageColour(250, 250, 250);
    for (int id : {1080, 1035, 1016}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(WxWindowOf(page.GetDlgItem(id))->GetBackgroundColour(), pageColour);
    }
    EXPECT_NE(WxWindowOf(page.GetDlgItem(1019))->GetBackgroundColour(), pageColour);  // an edit: the default
    EXPECT_NE(WxWindowOf(page.GetDlgItem(1000))->GetBackgroundColour(), pageColour);  // a push button keeps its face

    wxImage shot = testing::Screenshot(window);
    std::string path = testing::SaveArtifact(shot, "painted_page.png");
    ASSERT_TRUE(shot.IsOk());
    CPoint origin;
    page.ClientToScreen(&origin);
    wxPoint at = window->GetScreenPosition();
    // The screenshot starts at the corner of the window's frame, the checks count from the client
    // area. With the window at (40, 40) and the client origin at (44, 65), the offsets would be 4
    // and 25.
    int dx = origin.x - at.x, dy = origin.y - at.y;
    EXPECT_EQ(PixelAt(shot, dx + 300, dy + 5), RGB(96, 96, 96)) << path;     // the caption bar
    EXPECT_EQ(PixelAt(shot, dx + 5, dy + 150), RGB(250, 250, 250)) << path;  // the page
    int light = 0;  // the caption's text, light on the shadow colour
    // Rows 2 to 21 of the bar are searched from x 8, where OnPaint starts the text. The background
    // is grey 96 and the text 255, so a red value above 200 tells them apart.
    for (int y = dy + 2; y < dy + 22; ++y)
      for (int x = dx + 8; x < dx + 200; ++x) light += GetRValue(PixelAt(shot, x, y)) > 200;
    EXPECT_GT(light, 50) << path;

    // Counted after the first paints, so the bold font is already included. An object lost per
    // repaint would raise the count by 20 in the loop below, and the two counters prove that
    // repaints took place.
    size_t live = LiveGdiObjects();
    int erases = page.erases, paints = page.caption.paints;
    for (int i = 0; i < 20; ++i) {
      window->Refresh();
      window->Update();
      Pump(10);
    }
    EXPECT_GT(page.erases, erases);
    EXPECT_GT(page.caption.paints, paints);
    EXPECT_EQ(LiveGdiObjects(), live);
    page.DestroyWindow();
    Pump(50);
  }
}

}  // namespace
}  // namespace qiro::mfc
