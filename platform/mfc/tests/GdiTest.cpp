// Drawing without a display: system colours and their seam, GDI objects and
// their count, memory DCs, text layout of DrawText, and the control colours
// a page gives its controls through WM_CTLCOLOR*.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/Resources.h"
#include "platform/mfc/tests/PageColours.h"

namespace qiro::mfc {
namespace {

// Checks the drawing layer without a screen: memory DCs are drawn on and read back with GetPixel,
// while text goes to a target that records it. System colours are process-wide state, looked up
// first among the program's own, then in the toolkit source, then in the classic table, so tests
// that change them derive from this fixture, which clears the first two layers afterwards. The
// Page tests send WM_ERASEBKGND before asking for control colours, because the erase is what
// computes the page colour and makes its brush.
class SysColourFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    ResetSysColors();
    SetSysColorSource(nullptr);
  }
  // Has to return void because ASSERT_TRUE returns from the function it stands in; a failure here
  // ends the helper, not the test that called it.
  static void SetFaceAndHighlight(COLORREF face, COLORREF highlight) {
    const int indices[] = {COLOR_BTNFACE, COLOR_BTNHIGHLIGHT};
    const COLORREF values[] = {face, highlight};
    ASSERT_TRUE(SetSysColors(2, indices, values));
  }
};

TEST_F(SysColourFixture, SetColoursWinOverTheToolkitsWhichWinOverTheClassicOnes) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(99), 0u);
  SetSysColorSource([](int index, COLORREF* c) {
    // Returning false passes the index on to the classic table, which is how COLOR_WINDOW keeps
    // its white below.
    if (index != COLOR_BTNFACE && index != COLOR_HIGHLIGHT) return false;
    *c = index == COLOR_BTNFACE ? RGB(246, 245, 244) : RGB(53, 132, 228);
    return true;
  });
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(246, 245, 244));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(53, 132, 228));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));  // the source does not know it
  // The source stays installed here, so this shows that the program's colour is preferred to it.
  SetFaceAndHighlight(RGB(10, 20, 30), RGB(40, 50, 60));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(10, 20, 30));
  // A system colour brush follows its colour and is never deleted.
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  LOGBRUSH lb;
  ASSERT_EQ(GetObjectW(face, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(10, 20, 30));
  // The brush is already counted or left out by now, so an unchanged count after DeleteObject
  // means the call reported success without freeing anything.
  size_t before = LiveGdiObjects();
  EXPECT_TRUE(DeleteObject(face));
  EXPECT_EQ(GetObjectType(face), DWORD(OBJ_BRUSH));
  EXPECT_EQ(LiveGdiObjects(), before);
  // Drops only the program's colours. The source is still there, so the face goes back to 246,
  // 245, 244 and not to the classic 240.
  ResetSysColors();
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(246, 245, 244));
}

// Light text on the shadow colour stays readable whatever the theme.
TEST_F(SysColourFixture, AToolkitShadowCloseToTheFaceIsDarkened) {
  // The limit is two thirds of the face per channel, rounded down: 246, 245, 244 give 164, 163,
  // 162. For a face of 240 the limit is 160, and a shadow exactly on it is kept. The dark row
  // expects 40, two thirds of 60, although the source offers 30.
  struct Case {
    COLORREF face, shadow, expected;
  } cases[] = {
      {RGB(246, 245, 244), RGB(205, 199, 194), RGB(164, 163, 162)},  // too light: two thirds of the face
      {RGB(240, 240, 240), RGB(160, 160, 160), RGB(160, 160, 160)},  // dark enough: kept
      {RGB(60, 60, 60), RGB(30, 30, 30), RGB(40, 40, 40)},           // dark theme
  };
  for (const Case& c : cases) {
    // Captures the case by value, since the installed source outlives the loop body.
    SetSysColorSource([c](int index, COLORREF* out) {
      if (index != COLOR_BTNFACE && index != COLOR_BTNSHADOW) return false;
      *out = index == COLOR_BTNFACE ? c.face : c.shadow;
      return true;
    });
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), c.expected) << std::hex << c.shadow;
  }
  // Colours set by the program are taken as they are.
  const int index = COLOR_BTNSHADOW;
  // The last source still reports a face of 60, so 230 is far above its limit of 40, yet it must
  // come back unchanged.
  const COLORREF light = RGB(230, 230, 230);
  ASSERT_TRUE(SetSysColors(1, &index, &light));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), light);
}

TEST(GdiObjects, MadeObjectsAreCountedUntilDeleted) {
  // Other objects may be alive already, so the counts below are relative to this one.
  size_t base = LiveGdiObjects();
  {
    CBrush brush(RGB(1, 2, 3));
    CPen pen(PS_SOLID, 1, RGB(4, 5, 6));
    CFont font;
    // The size is in tenths of a point: 90 is 9 points, and 9 * 96 / 72 gives the 12 pixels
    // checked below. The minus sign marks a character height rather than a cell height.
    ASSERT_TRUE(font.CreatePointFont(90, u"DejaVu Sans"));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(nullptr, 4, 4));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // Brush, pen, font, bitmap and DC: the memory DC counts as an object too.
    EXPECT_EQ(LiveGdiObjects(), base + 5);

    LOGFONTW lf;
    ASSERT_EQ(font.GetLogFont(&lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -12);  // 9 points at 96 dots per inch
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    lf.lfWeight = FW_BOLD;
    CFont bold;
    ASSERT_TRUE(bold.CreateFontIndirect(&lf));
    EXPECT_EQ(LiveGdiObjects(), base + 6);
    EXPECT_TRUE(bold.DeleteObject());
    EXPECT_FALSE(DeleteObject(static_cast<HGDIOBJ>(nullptr)));
    EXPECT_EQ(LiveGdiObjects(), base + 5);

    // Stock objects are not counted and stay.
    HGDIOBJ hollow = GetStockObject(NULL_BRUSH);
    EXPECT_TRUE(DeleteObject(hollow));
    EXPECT_EQ(GetObjectType(hollow), DWORD(OBJ_BRUSH));
    EXPECT_EQ(LiveGdiObjects(), base + 5);
  }
  // The wrappers' destructors have run at the end of the block and given back the five objects.
  EXPECT_EQ(LiveGdiObjects(), base);
}

TEST(GdiObjects, ADeletedObjectIsRefusedNotFollowed) {
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 2, 2));
  dc.SelectObject(&bitmap);
  RECT all{0, 0, 2, 2};
  EXPECT_TRUE(DeleteObject(brush));
  // The second delete has to fail on the stale handle instead of freeing or counting it twice.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(dc.FillRect(&all, brush), 0);
  EXPECT_EQ(dc.SelectObject(static_cast<HGDIOBJ>(brush)), nullptr);
  // The pixel would be 9, 9, 9 if the refused brush had still been used for the fill.
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 0));
}

TEST(MemoryDc, DrawsIntoTheSelectedBitmapAndGivesTheOldObjectsBack) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);  // no bitmap yet
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 20, 10));
  CBitmap* oldBitmap = dc.SelectObject(&bitmap);
  // A new memory DC holds no bitmap in this layer, so there is no old one to hand back.
  EXPECT_EQ(oldBitmap, nullptr);
  // The DC takes its width from the selected bitmap.
  EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 20);

  CBrush red(RGB(255, 0, 0));
  CBrush* oldBrush = dc.SelectObject(&red);
  ASSERT_NE(oldBrush, nullptr);
  // Selecting returns the former object, here the stock white brush a fresh DC starts with.
  EXPECT_EQ(static_cast<HGDIOBJ>(*oldBrush), GetStockObject(WHITE_BRUSH));
  RECT all{0, 0, 20, 10};
  dc.FillSolidRect(&all, RGB(1, 2, 3));
  CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
  dc.SelectObject(&blue);
  // Right and bottom are exclusive: the box covers x 2 to 7 and y 2 to 5, so (7, 5) is its last
  // outline pixel and (8, 6) keeps the fill.
  RECT box{2, 2, 8, 6};
  dc.Rectangle(&box);
  EXPECT_EQ(dc.GetPixel(2, 2), RGB(0, 0, 255));  // outline
  EXPECT_EQ(dc.GetPixel(7, 5), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(4, 4), RGB(255, 0, 0));  // inside
  EXPECT_EQ(dc.GetPixel(8, 6), RGB(1, 2, 3));    // outside
  // The hollow brush paints nothing.
  dc.FillRect(&all, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(1, 2, 3));
  // The first colour goes to the left and top edges, the second to the right and bottom ones,
  // which end at (19, 9).
  dc.Draw3dRect(&all, RGB(255, 255, 255), RGB(128, 128, 128));
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetPixel(19, 9), RGB(128, 128, 128));
  dc.SelectObject(oldBrush);
  EXPECT_EQ(dc.GetCurrentBrush()->GetSafeHandle(), GetStockObject(WHITE_BRUSH));
}

// Records the text a DC draws; characters are 7 by 10 pixels.
struct DrawnText {
  POINT at;
  std::u16string text;
  // The font, colour and background mode that were in force in the DC when the text was drawn.
  TextStyle style;
  bool clipped;
};
// Stands in for a drawing surface: it keeps text calls and ignores fills, lines and icons. Its
// fixed character size makes the layout positions below computable by hand.
class RecordingTarget : public DcTarget {
 public:
  explicit RecordingTarget(std::vector<DrawnText>* out) : out_(out) {}
  void FillRect(const RECT&, COLORREF) override {}
  void Text(POINT at, std::u16string_view text, const TextStyle& style, const RECT* clip) override {
    // Copies the text, because a view is only good as long as the caller's buffer.
    out_->push_back({at, std::u16string(text), style, clip != nullptr});
  }
  // Ignores the font, so the bold face selected in the test measures the same as a regular one.
  CSize TextExtent(std::u16string_view text, const LOGFONTW&) override { return CSize(7 * LONG(text.size()), 10); }
  void Line(POINT, POINT, const PenData&) override {}
  void Icon(POINT, SIZE, HICON) override {}

 private:
  // Borrowed, not owned: the vector must outlive the DC that holds this target.
  std::vector<DrawnText>* out_;
};

TEST(DrawText, AlignsCutsAndMeasuresAsTheFlagsSay) {
  std::vector<DrawnText> drawn;
  CDC dc(std::make_unique<RecordingTarget>(&drawn));
  dc.SetTextColor(RGB(255, 255, 255));
  dc.SetBkMode(TRANSPARENT);
  CFont bold;
  LOGFONTW lf;
  lf.lfWeight = FW_BOLD;
  ASSERT_TRUE(bold.CreateFontIndirect(&lf));
  dc.SelectObject(&bold);

  struct Case {
    const char16_t* text;
    UINT format;
    POINT at;
    const char16_t* shown;
  };
  // The six letters of the first three rows are 42 wide: centred they start at 10 + (70 - 42) / 2
  // = 24, right-aligned at 80 - 42 = 38. Vertically, 30 - 10 leaves 20, so the centre is 10 and
  // the bottom 20. The ellipsis row keeps seven characters plus three dots, which fills the ten
  // exactly.
  const RECT box{10, 0, 80, 30};  // 70 wide: 10 characters
  const Case cases[] = {
      {u"Сервер", DT_LEFT | DT_SINGLELINE | DT_VCENTER, {10, 10}, u"Сервер"},
      {u"Сервер", DT_CENTER | DT_SINGLELINE, {24, 0}, u"Сервер"},
      {u"Сервер", DT_RIGHT | DT_SINGLELINE | DT_BOTTOM, {38, 20}, u"Сервер"},
      {u"&Путь к слою", DT_SINGLELINE, {10, 0}, u"Путь к слою"},
      {u"A&&B", DT_SINGLELINE | DT_NOPREFIX, {10, 0}, u"A&&B"},
      {u"A&&B", DT_SINGLELINE, {10, 0}, u"A&B"},
      {u"opc.tcp://127.0.0.1:4840", DT_SINGLELINE | DT_END_ELLIPSIS, {10, 0}, u"opc.tcp..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size());
    drawn.clear();
    // A fresh copy for each case, as DrawText takes the rectangle by pointer and may change it.
    RECT r = box;
    dc.DrawText(c.text, -1, &r, c.format);
    // Stops the test here if nothing was recorded, since the checks below read drawn[0].
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, c.shown);
    EXPECT_EQ(drawn[0].at.x, c.at.x);
    EXPECT_EQ(drawn[0].at.y, c.at.y);
    EXPECT_EQ(drawn[0].style.colour, RGB(255, 255, 255));
    EXPECT_EQ(drawn[0].style.bkMode, TRANSPARENT);
    EXPECT_EQ(drawn[0].style.font.lfWeight, FW_BOLD);
  }

  // Two lines, and what DT_CALCRECT gives without drawing.
  drawn.clear();
  // Starts empty: the longer line has 13 characters, so the width grows to 91, and two lines of 10
  // give the height, which is also the return value.
  RECT calc{0, 0, 0, 0};
  EXPECT_EQ(dc.DrawText(u"Строка\nвторая строка", -1, &calc, DT_CALCRECT), 20);
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(calc.right, 13 * 7);
  EXPECT_EQ(calc.bottom, 20);
  // Ten characters fit a line. Adding the third word to the first line would make 12, so it moves
  // down; the second line is exactly 10 and still fits.
  RECT wrap{0, 0, 70, 100};
  dc.DrawText(u"один два три четыре", -1, &wrap, DT_WORDBREAK);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].text, u"один два");
  EXPECT_EQ(drawn[1].text, u"три четыре");
  EXPECT_EQ(drawn[1].at.y, 10);
  EXPECT_EQ(dc.GetTextExtent(u"abc", 3), CSize(21, 10));
}

// A page as the administrator's are: its background is 70 % highlight and
// 30 % face, painted on every WM_ERASEBKGND with a brush made anew; button
// class controls get the page colour as text background and the hollow
// brush, statics the page brush, anything else the default.
class Page : public CWnd {
 public:
  // Public so that a test can compare the brush a control receives with the page's own.
  testing::PageColours colours;
  BOOL OnEraseBkgnd(CDC* dc) { return colours.Erase(this, dc); }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
    HBRUSH brush = colours.ForControl(dc, wnd, kind);
    // A null brush means the page has no colours for this kind of control, and the base class
    // decides.
    return brush ? brush : CWnd::OnCtlColor(dc, wnd, kind);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Page, CWnd)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST_F(SysColourFixture, APageIsPaintedInItsColourWithoutLeakingObjects) {
  // Each channel is (7 * 255 + 3 * 240) / 10 = 250.5, cut to 250.
  SetFaceAndHighlight(RGB(240, 240, 240), RGB(255, 255, 255));
  Page page;
  ASSERT_TRUE(page.CreateEx(0, u"Page", u"", WS_VISIBLE, RECT{0, 0, 40, 30}, nullptr, 0));
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&memory, 40, 30));
  memory.SelectObject(&bitmap);
  EXPECT_TRUE(page.SendMessage(WM_ERASEBKGND, WPARAM(memory.GetSafeHdc())));
  EXPECT_EQ(memory.GetPixel(0, 0), RGB(250, 250, 250));
  EXPECT_EQ(memory.GetPixel(39, 29), RGB(250, 250, 250));

  // Taken after the first erase, which already made the page brush. Later erases delete one brush
  // and make one, so the count must stand still.
  size_t live = LiveGdiObjects();
  for (int i = 0; i < 200; ++i) page.SendMessage(WM_ERASEBKGND, WPARAM(memory.GetSafeHdc()));
  EXPECT_EQ(LiveGdiObjects(), live);

  // Different values per channel would expose a swap: red (700 + 600) / 10 = 130, green (1400 +
  // 300) / 10 = 170, blue (1750 + 0) / 10 = 175.
  SetFaceAndHighlight(RGB(200, 100, 0), RGB(100, 200, 250));
  page.SendMessage(WM_ERASEBKGND, WPARAM(memory.GetSafeHdc()));
  EXPECT_EQ(memory.GetPixel(5, 5), RGB(130, 170, 175));
  page.DestroyWindow();
}

TEST_F(SysColourFixture, ControlsAskTheirParentForColoursByKind) {
  SetFaceAndHighlight(RGB(240, 240, 240), RGB(255, 255, 255));
  Page page;
  ASSERT_TRUE(page.CreateEx(0, u"Page", u"", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  // Sent for its side effect: without it the page colour would still be 0 and the brush not made.
  // No bitmap is selected, so nothing is read back.
  page.SendMessage(WM_ERASEBKGND, WPARAM(memory.GetSafeHdc()));
  const COLORREF pageColour = RGB(250, 250, 250);

  // The message expected for a control, and whether the page supplies its colours. A read-only or
  // disabled edit counts as a static. An ordinary edit and a list box have messages of their own,
  // but Page leaves those to CWnd, so asked is false; the tree has no message at all.
  struct Case {
    const char16_t* cls;
    DWORD style;
    UINT message;
    bool asked;
    bool hollow;
  };
  const Case cases[] = {
      {kButtonClass, BS_PUSHBUTTON, WM_CTLCOLORBTN, true, true},
      {kButtonClass, BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, true, true},
      {kButtonClass, BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC, true, true},
      {kButtonClass, BS_GROUPBOX, WM_CTLCOLORSTATIC, true, true},
      {kStaticClass, SS_LEFT, WM_CTLCOLORSTATIC, true, false},
      {kStaticClass, SS_ICON, WM_CTLCOLORSTATIC, true, false},
      {kEditClass, ES_READONLY, WM_CTLCOLORSTATIC, true, false},
      {kEditClass, WS_DISABLED, WM_CTLCOLORSTATIC, true, false},
      {kEditClass, 0, WM_CTLCOLOREDIT, false, false},
      {kListBoxClass, 0, WM_CTLCOLORLISTBOX, false, false},
      {u"SysTreeView32", 0, 0, false, false},
  };
  // Gives each control its own id and also names the failing row in the trace.
  UINT id = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    CWnd control;
    ASSERT_TRUE(control.CreateEx(0, c.cls, u"x", WS_CHILD | WS_VISIBLE | c.style, RECT{0, 0, 50, 20}, &page, id++));
    EXPECT_EQ(CtlColorMessageOf(&control), c.message);
    ControlColours colours = QueryControlColours(&control);
    EXPECT_EQ(colours.asked, c.asked);
    EXPECT_EQ(colours.hollow, c.hollow);
    if (c.asked) {
      EXPECT_TRUE(colours.hasBackground);
      EXPECT_EQ(colours.background, pageColour);
      EXPECT_FALSE(colours.hasText);
    }
    // Hollow rows are left out because they get the stock brush, not the page's.
    if (c.asked && !c.hollow) {
      EXPECT_EQ(colours.brush, static_cast<HBRUSH>(page.colours.brush));
    }
    control.DestroyWindow();
  }
  page.DestroyWindow();
}

}  // namespace
}  // namespace qiro::mfc
