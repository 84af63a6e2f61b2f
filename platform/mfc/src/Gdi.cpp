/*
 * Provides brushes, pens, fonts, bitmaps and device contexts in the manner of GDI, with drawing
 * sent to an exchangeable target. Created objects enter a locked registry, and handles are looked
 * up there or among the stock objects before they are followed. A CDC keeps the selected handles
 * without owning them, resolves them when it draws, and passes rectangles, text, lines and icons
 * to a window peer's target, a bitmap or a target that draws nothing. The wrapper classes delete
 * what they own, while FromHandle gives out wrappers that belong to the object itself. System
 * colours and text settings are process-wide, each behind its own lock. QueryControlColours uses a
 * CDC that draws nothing to learn how a parent wants a control coloured.
 */
#include "platform/mfc/Gdi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Cursors.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

// ---- system colours -------------------------------------------------------------------------

namespace {

// The classic colours, for a process without the toolkit's.
constexpr std::array<COLORREF, kSysColorCount> kClassic = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240)};

// A colour set by the program wins over the source, and the source wins over kClassic. The lock
// guards both members.
struct SysColours {
  std::mutex lock;
  std::map<int, COLORREF> set;
  SysColorSource source;
};

// The instance is not destroyed at exit, so calls made while other statics are being torn down
// still find it. Objects, Config and Stocks below work the same way.
SysColours& Colours() {
  static auto* c = new SysColours;
  return *c;
}

int Lightness(COLORREF c) { return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3; }

// Programs draw light text on the shadow colour (captions, selected cells),
// as on Windows, where it is about two thirds of the face. Some toolkit
// themes give a shadow barely darker than the face; then it is made so.
COLORREF DarkEnoughShadow(COLORREF shadow, COLORREF face) {
  // With a face of 240 and a shadow of 200 in each channel the difference is 40, too little, so
  // the shadow becomes 240 * 2 / 3 = 160.
  constexpr int kMinContrast = 48;
  if (Lightness(face) - Lightness(shadow) >= kMinContrast) return shadow;
  return RGB(GetRValue(face) * 2 / 3, GetGValue(face) * 2 / 3, GetBValue(face) * 2 / 3);
}

}  // namespace

DWORD GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return 0;
  SysColours& c = Colours();
  SysColorSource source;
  {
    // The source is copied under the lock and called after it is released. The mutex is not
    // recursive, so a source that itself asks for a system colour would otherwise block for good.
    std::lock_guard g(c.lock);
    auto it = c.set.find(index);
    if (it != c.set.end()) return it->second;
    source = c.source;
  }
  COLORREF colour = 0;
  if (!source || !source(index, &colour)) return kClassic[size_t(index)];
  // The shadow is compared with the face as this function reports it, including one set by
  // SetSysColors. A shadow set that way has returned above and is not adjusted.
  if (index == COLOR_BTNSHADOW) return DarkEnoughShadow(colour, GetSysColor(COLOR_BTNFACE));
  return colour;
}

BOOL SetSysColors(int count, const int* indices, const COLORREF* values) {
  // Bad arguments refuse the whole call, but an index out of range is merely skipped: the other
  // colours are still set and the result is TRUE.
  if (count < 0 || (count && (!indices || !values))) return FALSE;
  std::lock_guard g(Colours().lock);
  for (int i = 0; i < count; ++i)
    if (indices[i] >= 0 && indices[i] < kSysColorCount) Colours().set[indices[i]] = values[i] & 0xFFFFFF;
  return TRUE;
}

// Drops the colours set by the program; the source stays in place.
void ResetSysColors() {
  std::lock_guard g(Colours().lock);
  Colours().set.clear();
}

void SetSysColorSource(SysColorSource source) {
  std::lock_guard g(Colours().lock);
  Colours().source = std::move(source);
}

// ---- objects ----------------------------------------------------------------------------------

namespace {

// Holds the objects made through Register, plus a count of DCs that have a target. Stock objects
// do not enter it, which is why IsLive asks for them separately.
struct Registry {
  std::mutex lock;
  std::unordered_set<const GdiObject*> live;
  size_t dcs = 0;
};

Registry& Objects() {
  static auto* r = new Registry;
  return *r;
}

template <class T>
T* Register(std::unique_ptr<T> object) {
  std::lock_guard g(Objects().lock);
  // Inserted before release, so that if the insertion throws the unique_ptr still frees the
  // object.
  Objects().live.insert(object.get());
  return object.release();
}

bool IsStock(const GdiObject* object);

// Never follows the pointer before it is known to be an object.
bool IsLive(const GdiObject* object) {
  if (!object) return false;
  {
    std::lock_guard g(Objects().lock);
    if (Objects().live.count(object)) return true;
  }
  return IsStock(object);
}

// A live object of the kind asked for, else null.
template <class T>
T* Live(HGDIOBJ object, int type) {
  // The order matters: the type is read after IsLive has accepted the pointer, and the cast relies
  // on the type having matched.
  return IsLive(object) && object->type == type ? static_cast<T*>(object) : nullptr;
}

void CountDc(int delta) {
  std::lock_guard g(Objects().lock);
  Objects().dcs = size_t(long(Objects().dcs) + delta);
}

struct Settings {
  std::mutex lock;
  LOGFONTW guiFont;
  int dpi = 96;
  TextMeasurer measurer;
  Settings() {
    // A negative height is the character height without internal leading. 12 pixels at 96 dpi are
    // 9 points: 9 * 96 / 72 = 12.
    guiFont.lfHeight = -12;
    std::u16string face = u"Sans";
    // This copies the letters without a terminator, so the rest of lfFaceName has to be zero
    // beforehand.
    std::copy(face.begin(), face.end(), guiFont.lfFaceName);
  }
};

Settings& Config() {
  static auto* s = new Settings;
  return *s;
}

// The stock objects, made once and never deleted.
struct Stock {
  // The position in the array is the stock number, so the greys must follow the order from
  // WHITE_BRUSH to NULL_BRUSH. Pens work alike after WHITE_PEN is subtracted.
  std::array<BrushData, 6> brushes;
  std::array<PenData, 3> pens;
  FontData guiFont;
  std::array<BrushData, kSysColorCount> sysBrushes;
  Stock() {
    const COLORREF greys[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                              RGB(64, 64, 64),    RGB(0, 0, 0),       0};
    for (size_t i = 0; i < brushes.size(); ++i) {
      brushes[i].type = OBJ_BRUSH;
      brushes[i].stock = true;
      brushes[i].colour = greys[i];
    }
    brushes[NULL_BRUSH].style = BS_NULL;
    const COLORREF penColours[] = {RGB(255, 255, 255), RGB(0, 0, 0), 0};
    for (size_t i = 0; i < pens.size(); ++i) {
      pens[i].type = OBJ_PEN;
      pens[i].stock = true;
      pens[i].colour = penColours[i];
    }
    pens[2].style = PS_NULL;
    guiFont.type = OBJ_FONT;
    guiFont.stock = true;
    for (int i = 0; i < kSysColorCount; ++i) {
      sysBrushes[size_t(i)].type = OBJ_BRUSH;
      sysBrushes[size_t(i)].stock = true;
      // Stores the index, not the colour. BrushData::Colour looks it up at each use, so a brush
      // handed out earlier follows a later SetSysColors.
      sysBrushes[size_t(i)].sysColor = i;
    }
  }
};

Stock& Stocks() {
  static auto* s = new Stock;
  return *s;
}

template <class T, size_t N>
bool In(const std::array<T, N>& a, const GdiObject* object) {
  for (const T& x : a)
    if (&x == object) return true;
  return false;
}

// Compares addresses and does not read through the pointer, so it may be asked about something
// that is not an object.
bool IsStock(const GdiObject* object) {
  Stock& s = Stocks();
  return object == &s.guiFont || In(s.brushes, object) || In(s.pens, object) || In(s.sysBrushes, object);
}

}  // namespace

GdiObject::~GdiObject() = default;

COLORREF BrushData::Colour() const { return sysColor >= 0 ? GetSysColor(sysColor) : colour; }

HGDIOBJ GetStockObject(int which) {
  Stock& s = Stocks();
  if (which >= WHITE_BRUSH && which <= NULL_BRUSH) return &s.brushes[size_t(which)];
  if (which >= WHITE_PEN && which <= NULL_PEN) return &s.pens[size_t(which - WHITE_PEN)];
  if (which == DEFAULT_GUI_FONT) {
    // The handle stays the same when the default font changes. The stored copy is refreshed here,
    // but FontOf ignores it for a stock font and reads the settings.
    s.guiFont.font = DefaultGuiFont();
    return &s.guiFont;
  }
  return nullptr;
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  return &Stocks().sysBrushes[size_t(index)];
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  LOGBRUSH b;
  b.lbColor = colour;
  return CreateBrushIndirect(&b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  // Solid and null brushes are the two styles supported; others, such as hatched ones, give null.
  if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) return nullptr;
  auto b = std::make_unique<BrushData>();
  b->type = OBJ_BRUSH;
  b->style = brush->lbStyle;
  b->colour = brush->lbColor & 0xFFFFFF;
  return Register(std::move(b));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto f = std::make_unique<FontData>();
  f->type = OBJ_FONT;
  f->font = *font;
  // The caller's name may fill the whole array, so the last place is forced to be a terminator.
  f->font.lfFaceName[LF_FACESIZE - 1] = 0;
  return Register(std::move(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  if (face) {
    std::u16string_view name(face);
    std::copy_n(name.begin(), std::min(name.size(), size_t(LF_FACESIZE - 1)), lf.lfFaceName);
  }
  return CreateFontIndirectW(&lf);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  auto p = std::make_unique<PenData>();
  p->type = OBJ_PEN;
  p->style = style;
  // Width 0 means a one pixel pen in GDI. Since lines are drawn as filled rectangles, a zero width
  // would leave nothing to see.
  p->width = std::max(1, width);
  p->colour = colour & 0xFFFFFF;
  return Register(std::move(p));
}

HBITMAP CreateBitmapOfSize(int width, int height) {
  // The limit keeps the pixel count at 16384 * 16384 = 2^28 or less, so offsets such as y * width
  // fit in 32 bits.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  auto b = std::make_unique<BitmapData>();
  b->type = OBJ_BITMAP;
  b->width = width;
  b->height = height;
  b->pixels.assign(size_t(width) * size_t(height), 0);
  return Register(std::move(b));
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  {
    std::lock_guard g(Objects().lock);
    // Erasing under the lock lets one caller win: a second delete of the same handle finds nothing
    // and returns FALSE. A stock object is not in the set and reports TRUE without being deleted,
    // as on Windows.
    if (!Objects().live.erase(object)) return IsStock(object);
  }
  // This also destroys the wrapper cached on the object, so pointers got from FromHandle end here.
  delete object;
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) { return IsLive(object) ? DWORD(object->type) : 0; }

int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (!IsLive(object) || !out) return 0;
  // A buffer that is too small gives 0, not a partial copy, and so do pens and bitmaps. FontOf and
  // Colour resolve the values, so the stock font and system brushes report their present state.
  if (object->type == OBJ_FONT && size >= int(sizeof(LOGFONTW))) {
    LOGFONTW lf = FontOf(static_cast<HFONT>(object));
    std::memcpy(out, &lf, sizeof lf);
    return int(sizeof lf);
  }
  if (object->type == OBJ_BRUSH && size >= int(sizeof(LOGBRUSH))) {
    auto* b = static_cast<BrushData*>(object);
    LOGBRUSH lb;
    lb.lbStyle = b->style;
    lb.lbColor = b->Colour();
    std::memcpy(out, &lb, sizeof lb);
    return int(sizeof lb);
  }
  return 0;
}

size_t LiveGdiObjects() {
  std::lock_guard g(Objects().lock);
  return Objects().live.size() + Objects().dcs;
}

LOGFONTW DefaultGuiFont() {
  std::lock_guard g(Config().lock);
  return Config().guiFont;
}

void SetDefaultGuiFont(const LOGFONTW& font) {
  std::lock_guard g(Config().lock);
  Config().guiFont = font;
}

int ScreenDpi() {
  std::lock_guard g(Config().lock);
  return Config().dpi;
}

void SetScreenDpi(int dpi) {
  std::lock_guard g(Config().lock);
  Config().dpi = dpi > 0 ? dpi : 96;
}

void SetTextMeasurer(TextMeasurer measurer) {
  std::lock_guard g(Config().lock);
  Config().measurer = std::move(measurer);
}

CSize MeasureText(const LOGFONTW& font, std::u16string_view text) {
  TextMeasurer measurer;
  {
    // Copied out and called unlocked, because a measurer may well call DefaultGuiFont or
    // ScreenDpi, which take this same lock.
    std::lock_guard g(Config().lock);
    measurer = Config().measurer;
  }
  if (measurer) return measurer(font, text);
  // An estimate: characters half as wide as the font is high.
  LONG height = font.lfHeight ? std::abs(font.lfHeight) : std::abs(DefaultGuiFont().lfHeight);
  // A positive lfHeight is already the cell height; otherwise a quarter is added for leading. For
  // -12 the cell is 12 * 5 / 4 = 15 and the advance (12 + 1) / 2 = 6, or 7 when bold, so "abc"
  // measures 18 by 15.
  LONG cell = font.lfHeight > 0 ? height : height * 5 / 4;
  LONG advance = std::max<LONG>(1, (height + 1) / 2 + (font.lfWeight >= FW_BOLD ? 1 : 0));
  return CSize(advance * LONG(text.size()), cell);
}

// A null, deleted or stock font gives the default font, so a DC whose selected font has been
// deleted can still draw text.
LOGFONTW FontOf(HFONT font) {
  FontData* f = Live<FontData>(font, OBJ_FONT);
  return f && !f->stock ? f->font : DefaultGuiFont();
}

// ---- wrappers --------------------------------------------------------------------------------------

CGdiObject::~CGdiObject() {
  if (owns_) DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // A wrapper that already holds an object refuses a new one, so it has to be emptied with
  // DeleteObject or Detach before it is used again.
  if (m_hObject || !IsLive(object)) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach comes first, and no member is touched after the deletion: a wrapper made by WrapperOf
  // belongs to the object and is destroyed along with it.
  BOOL done = ::qiro::mfc::DeleteObject(Detach());
  return done;
}

template <class Wrapper>
Wrapper* CGdiObject::WrapperOf(HGDIOBJ object) {
  if (!IsLive(object)) return nullptr;
  // The wrapper is made once and kept on the object, so repeated calls return the same pointer
  // while the object lives. It is not the CBrush or CFont that created the object, and with owns_
  // false it does not delete it.
  if (!object->wrapper) {
    auto w = std::make_unique<Wrapper>();
    w->m_hObject = object;
    w->owns_ = false;
    object->wrapper = std::move(w);
  }
  return dynamic_cast<Wrapper*>(object->wrapper.get());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  if (!IsLive(object)) return nullptr;
  switch (object->type) {
    case OBJ_BRUSH: return WrapperOf<CBrush>(object);
    case OBJ_FONT: return WrapperOf<CFont>(object);
    case OBJ_PEN: return WrapperOf<CPen>(object);
    case OBJ_BITMAP: return WrapperOf<CBitmap>(object);
    default: return WrapperOf<CGdiObject>(object);
  }
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::qiro::mfc::CreateSolidBrush(colour)); }
BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* brush) { return Attach(::qiro::mfc::CreateBrushIndirect(brush)); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return dynamic_cast<CBrush*>(CGdiObject::FromHandle(brush)); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(CreateFontIndirectW(font)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                       BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                       BYTE pitchAndFamily, LPCWSTR face) {
  return Attach(CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                            outPrecision, clipPrecision, quality, pitchAndFamily, face));
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face, CDC* dc) {
  LOGFONTW lf;
  // pointSize is in tenths of a point and is only parked in lfHeight; CreatePointFontIndirect
  // turns it into pixels.
  lf.lfHeight = pointSize;
  if (face) {
    std::u16string_view name(face);
    std::copy_n(name.begin(), std::min(name.size(), size_t(LF_FACESIZE - 1)), lf.lfFaceName);
  }
  return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* font, CDC* dc) {
  if (!font) return FALSE;
  LOGFONTW lf = *font;
  // lfHeight holds tenths of a point: the character height in pixels.
  int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : ScreenDpi();
  // 720 is 72 points per inch times ten. 90 tenths at 96 dpi give 90 * 96 / 720 = 12, stored as
  // -12 to mean character height.
  lf.lfHeight = -std::abs(MulDiv(int(lf.lfHeight), dpi, 720));
  return CreateFontIndirect(&lf);
}

CFont* CFont::FromHandle(HFONT font) { return dynamic_cast<CFont*>(CGdiObject::FromHandle(font)); }

BOOL CPen::CreatePen(int style, int width, COLORREF colour) {
  return Attach(::qiro::mfc::CreatePen(style, width, colour));
}
CPen* CPen::FromHandle(HPEN pen) { return dynamic_cast<CPen*>(CGdiObject::FromHandle(pen)); }

// The DC is not consulted, since bitmaps made here have a single pixel format.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) { return Attach(CreateBitmapOfSize(width, height)); }

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return dynamic_cast<CBitmap*>(CGdiObject::FromHandle(bitmap)); }

// ---- targets -------------------------------------------------------------------------------------------

namespace {

// Draws nothing (a DC of a window without a display).
class NullTarget : public DcTarget {
 public:
  void FillRect(const RECT&, COLORREF) override {}
  void Text(POINT, std::u16string_view, const TextStyle&, const RECT*) override {}
  void Line(POINT, POINT, const PenData&) override {}
  void Icon(POINT, SIZE, HICON) override {}
};

// A memory DC's bitmap. Text shows as its background cell only (no glyphs
// without the toolkit); rectangles, lines and icons are exact.
class BitmapTarget : public DcTarget {
 public:
  explicit BitmapTarget(HBITMAP bitmap) : bitmap_(bitmap) {}
  void FillRect(const RECT& r, COLORREF colour) override {
    BitmapData* b = Bitmap();
    if (!b) return;
    // The rectangle is cut to the bitmap, with right and bottom exclusive: from -5 to 10 on a
    // bitmap 8 wide fills columns 0 to 7.
    LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, b->width);
    LONG top = std::max<LONG>(r.top, 0), bottom = std::min<LONG>(r.bottom, b->height);
    for (LONG y = top; y < bottom; ++y)
      std::fill_n(b->pixels.begin() + y * b->width + left, std::max<LONG>(0, right - left), colour & 0xFFFFFF);
  }
  void Text(POINT at, std::u16string_view text, const TextStyle& style, const RECT* clip) override {
    if (style.bkMode != OPAQUE) return;
    CSize size = TextExtent(text, style.font);
    RECT cell{at.x, at.y, at.x + size.cx, at.y + size.cy};
    // If clip and cell do not overlap, the cell ends up with right below left or bottom below top,
    // and FillRect writes no pixels.
    if (clip) {
      cell.left = std::max(cell.left, clip->left);
      cell.top = std::max(cell.top, clip->top);
      cell.right = std::min(cell.right, clip->right);
      cell.bottom = std::min(cell.bottom, clip->bottom);
    }
    FillRect(cell, style.bkColour);
  }
  void Line(POINT from, POINT to, const PenData& pen) override {
    if (pen.style == PS_NULL) return;
    // Horizontal and vertical lines (all the layer's drawing needs); the
    // end point is not drawn, as in GDI.
    if (from.y == to.y) {
      // The pen's width grows downwards here and to the right for a vertical line. From (2,5) to
      // (6,5) with width 1 this fills columns 2 to 5 of row 5.
      FillRect(RECT{std::min(from.x, to.x), from.y, std::max(from.x, to.x), from.y + pen.width}, pen.colour);
    } else if (from.x == to.x) {
      FillRect(RECT{from.x, std::min(from.y, to.y), from.x + pen.width, std::max(from.y, to.y)}, pen.colour);
    }
  }
  void Icon(POINT at, SIZE size, HICON icon) override {
    BitmapData* b = Bitmap();
    const BitmapResource* p = icon ? icon->Picture() : nullptr;
    if (!b || !p || p->width <= 0 || p->height <= 0 || size.cx <= 0 || size.cy <= 0) return;
    for (LONG y = 0; y < size.cy; ++y) {
      for (LONG x = 0; x < size.cx; ++x) {
        LONG tx = at.x + x, ty = at.y + y;
        if (tx < 0 || ty < 0 || tx >= b->width || ty >= b->height) continue;
        // Scales by picking the nearest lower source pixel: for a picture 16 wide drawn 32 wide, x
        // = 31 reads column 31 * 16 / 32 = 15.
        uint32_t rgb = p->pixels[size_t(y * p->height / size.cy) * size_t(p->width) + size_t(x * p->width / size.cx)];
        if ((rgb & 0xFFFFFF) == 0xFF00FF) continue;  // the mask colour
        // The picture has red in the high byte while a COLORREF has it in the low one, so 0x112233
        // is stored as 0x332211.
        b->pixels[size_t(ty) * size_t(b->width) + size_t(tx)] = RGB(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
      }
    }
  }
  bool Pixel(int x, int y, COLORREF* colour) const override {
    BitmapData* b = Bitmap();
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return false;
    *colour = b->pixels[size_t(y) * size_t(b->width) + size_t(x)];
    return true;
  }

 private:
  // Looks the handle up again for each operation, so once the bitmap has been deleted drawing does
  // nothing instead of using freed memory.
  BitmapData* Bitmap() const { return Live<BitmapData>(bitmap_, OBJ_BITMAP); }
  HBITMAP bitmap_;
};

}  // namespace

// A peer that does not override this has no drawing of its own, and WindowTarget then falls back
// to a NullTarget.
std::unique_ptr<DcTarget> WindowPeer::CreateDcTarget(bool) { return nullptr; }

namespace {

std::unique_ptr<DcTarget> WindowTarget(CWnd* wnd, bool paint) {
  std::unique_ptr<DcTarget> target;
  if (wnd && wnd->GetSafeHwnd() && wnd->Peer()) target = wnd->Peer()->CreateDcTarget(paint);
  if (!target) target = std::make_unique<NullTarget>();
  return target;
}

// Text without the mnemonic marks: "&&" is a '&', a single '&' goes.
std::u16string WithoutPrefix(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the mark and takes the next character as it is, even if that is another '&': "&File"
    // gives "File" and "A&&&B" gives "A&B". A mark at the very end is dropped.
    if (text[i] == u'&' && i + 1 < text.size())
      ++i;
    else if (text[i] == u'&')
      continue;
    out += text[i];
  }
  return out;
}

}  // namespace

// ---- CDC ---------------------------------------------------------------------------------------------------

CDC::CDC()
    : brush_(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
      font_(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))),
      pen_(static_cast<HPEN>(GetStockObject(BLACK_PEN))) {}

CDC::CDC(std::unique_ptr<DcTarget> target) : CDC() { SetTarget(std::move(target)); }

CDC::~CDC() { DeleteDC(); }

void CDC::SetTarget(std::unique_ptr<DcTarget> target) {
  // Counted when the DC first becomes valid, so replacing the target later does not count it
  // twice.
  if (!m_hDC) CountDc(+1);
  m_hDC = this;
  // While m_hDC is set target_ is not null, as a missing target becomes one that draws nothing.
  target_ = target ? std::move(target) : std::make_unique<NullTarget>();
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  if (m_hDC) return FALSE;
  SetTarget(std::make_unique<NullTarget>());
  return TRUE;
}

// Can be called again without effect, which the destructor relies on after an explicit call. The
// selected objects are left alone, and target_ is null from here on, hence the checks in the
// drawing methods.
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  m_hDC = nullptr;
  target_.reset();
  CountDc(-1);
  return TRUE;
}

// Passing null, or a wrapper holding nothing, changes no selection and returns null. The result is
// the old object's cached wrapper, which may be a different CBrush from the one the caller
// selected, though for the same handle.
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(SelectObject(brush ? brush->GetSafeHandle() : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(SelectObject(font ? font->GetSafeHandle() : nullptr)));
}
CPen* CDC::SelectObject(CPen* pen) {
  return CPen::FromHandle(static_cast<HPEN>(SelectObject(pen ? pen->GetSafeHandle() : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(SelectObject(bitmap ? bitmap->GetSafeHandle() : nullptr)));
}

// The DC takes no ownership: the caller keeps the object alive while it is selected and deletes it
// afterwards.
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
  if (!IsLive(object)) return nullptr;
  HGDIOBJ old = nullptr;
  switch (object->type) {
    case OBJ_BRUSH: old = std::exchange(brush_, static_cast<HBRUSH>(object)); break;
    case OBJ_FONT: old = std::exchange(font_, static_cast<HFONT>(object)); break;
    case OBJ_PEN: old = std::exchange(pen_, static_cast<HPEN>(object)); break;
    case OBJ_BITMAP:
      // Only a memory DC (one without a window's target) draws into bitmaps.
      if (!m_hDC || !(dynamic_cast<NullTarget*>(target_.get()) || dynamic_cast<BitmapTarget*>(target_.get())))
        return nullptr;
      old = std::exchange(bitmap_, static_cast<HBITMAP>(object));
      // BitmapTarget is tied to the handle it was built with, so each newly selected bitmap needs
      // a new target.
      target_ = std::make_unique<BitmapTarget>(bitmap_);
      break;
    default: return nullptr;
  }
  return old;
}

CBrush* CDC::GetCurrentBrush() const { return CBrush::FromHandle(brush_); }

COLORREF CDC::SetBkColor(COLORREF colour) {
  // Records that the colour was set at all, even to the value it already had; QueryControlColours
  // depends on this to tell a choice from a default.
  bkColourSet_ = true;
  return std::exchange(bkColour_, colour & 0xFFFFFF);
}

COLORREF CDC::SetTextColor(COLORREF colour) {
  textColourSet_ = true;
  return std::exchange(textColour_, colour & 0xFFFFFF);
}

int CDC::SetBkMode(int mode) {
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  return std::exchange(bkMode_, mode);
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return target_ ? target_->Dpi() : ScreenDpi();
    // Here the resolution is the size of the selected bitmap, so a DC without one reports 0.
    case HORZRES: {
      auto* b = Live<BitmapData>(bitmap_, OBJ_BITMAP);
      return b ? b->width : 0;
    }
    case VERTRES: {
      auto* b = Live<BitmapData>(bitmap_, OBJ_BITMAP);
      return b ? b->height : 0;
    }
    default: return 0;
  }
}

TextStyle CDC::Style() const {
  TextStyle s;
  s.font = FontOf(font_);
  s.colour = textColour_;
  s.bkMode = bkMode_;
  s.bkColour = bkColour_;
  return s;
}

int CDC::FillRect(LPCRECT rect, HBRUSH brush) {
  BrushData* b = Live<BrushData>(brush, OBJ_BRUSH);
  if (!rect || !b || !target_) return 0;
  // A null brush paints nothing but still counts as success; 0 is kept for a missing rectangle,
  // brush or target.
  if (b->style != BS_NULL) target_->FillRect(*rect, b->Colour());
  return 1;
}

void CDC::FillRect(LPCRECT rect, CBrush* brush) { FillRect(rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  if (rect && target_) target_->FillRect(*rect, colour & 0xFFFFFF);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  // Negative sizes extend to the left or upwards: x = 10 with cx = -1 covers column 9. Draw3dRect
  // uses this for its right and bottom edges.
  RECT r{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)};
  FillSolidRect(&r, colour);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight) {
  if (!rect) return;
  int x = rect->left, y = rect->top, cx = rect->right - rect->left, cy = rect->bottom - rect->top;
  // For a 10 by 10 rectangle at the origin the top edge covers columns 0 to 8 and the left edge
  // rows 0 to 8. Column 9 and row 9 are drawn in full afterwards, so the top right and bottom left
  // corners take the bottomRight colour.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::Rectangle(LPCRECT rect) {
  if (!rect || !target_) return FALSE;
  FillRect(rect, brush_);
  PenData* p = Live<PenData>(pen_, OBJ_PEN);
  if (p && p->style != PS_NULL) {
    // The border lies on the last row and column inside the rectangle. As lines leave out their
    // end point, each one runs a pixel further, to r + 1 or b + 1, to close the corners.
    LONG l = rect->left, t = rect->top, r = rect->right - 1, b = rect->bottom - 1;
    target_->Line({l, t}, {r + 1, t}, *p);
    target_->Line({l, b}, {r + 1, b}, *p);
    target_->Line({l, t}, {l, b + 1}, *p);
    target_->Line({r, t}, {r, b + 1}, *p);
  }
  return TRUE;
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format) {
  return DrawText(text.GetString(), text.GetLength(), rect, format);
}

int CDC::DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) {
  if (!text || !rect || !target_) return 0;
  std::u16string_view raw(text, count < 0 ? std::char_traits<char16_t>::length(text) : size_t(count));
  std::u16string all = (format & DT_NOPREFIX) ? std::u16string(raw) : WithoutPrefix(raw);
  TextStyle style = Style();
  LONG width = rect->right - rect->left;
  auto extent = [&](std::u16string_view s) { return target_->TextExtent(s, style.font); };
  // Measured from a fixed sample with a tall letter and a descender, so that empty lines take up
  // the full height too.
  LONG lineHeight = extent(u"Ay").cy;

  // The lines: one, or split at line feeds and (DT_WORDBREAK) at spaces.
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    lines.push_back(all);
  } else {
    size_t start = 0;
    // The comparison includes the end, so empty text still makes one line, and text ending in a
    // line feed gets an empty last line.
    while (start <= all.size()) {
      size_t end = all.find(u'\n', start);
      std::u16string line = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      // Cuts at the last space whose left part fits. With room for five equal characters, "one two
      // three" becomes "one", "two" and "three". If not even the first word fits, the remaining
      // line stays in one piece and overflows.
      while ((format & DT_WORDBREAK) && extent(line).cx > width) {
        size_t cut = line.rfind(u' ');
        while (cut != std::u16string::npos && cut > 0 && extent(line.substr(0, cut)).cx > width)
          cut = line.rfind(u' ', cut - 1);
        if (cut == std::u16string::npos || cut == 0) break;
        lines.push_back(line.substr(0, cut));
        line = line.substr(cut + 1);
      }
      lines.push_back(line);
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }
  // Shortens one character at a time until the line fits with its dots; in a very narrow rectangle
  // just the dots remain. Skipped when measuring, which has to report the full width.
  if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT)) {
    for (auto& line : lines) {
      if (extent(line).cx <= width) continue;
      while (!line.empty() && extent(line + u"...").cx > width) line.pop_back();
      line += u"...";
    }
  }
  LONG total = lineHeight * LONG(lines.size());
  if (format & DT_CALCRECT) {
    LONG widest = 0;
    for (const auto& line : lines) widest = std::max(widest, extent(line).cx);
    // With DT_WORDBREAK the given width is kept unless a line that could not be broken is wider.
    // Without it the rectangle shrinks or grows to the widest line.
    if (!(format & DT_WORDBREAK) || widest > width) rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return int(total);
  }
  LONG y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - lineHeight;
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (const auto& line : lines) {
    LONG w = extent(line).cx;
    LONG x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    target_->Text(POINT{x, y}, line, style, clip);
    y += lineHeight;
  }
  return int(total);
}

CSize CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  if (!text) return CSize();
  std::u16string_view t(text, count < 0 ? std::char_traits<char16_t>::length(text) : size_t(count));
  LOGFONTW font = FontOf(font_);
  // After DeleteDC there is no target left to ask, so the text is measured without one.
  return target_ ? target_->TextExtent(t, font) : MeasureText(font, t);
}

BOOL CDC::DrawIconEx(int x, int y, HICON icon, int cx, int cy) {
  if (!icon || !target_) return FALSE;
  target_->Icon(POINT{x, y}, SIZE{cx, cy}, icon);
  return TRUE;
}

COLORREF CDC::GetPixel(int x, int y) const {
  COLORREF c = 0;
  return target_ && target_->Pixel(x, y, &c) ? c : CLR_INVALID;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd) {
  SetTarget(WindowTarget(wnd, true));
  m_ps.hdc = this;
  // Reports the whole client area as needing paint, not just the damaged part.
  if (wnd) wnd->GetClientRect(&m_ps.rcPaint);
}

// ---- control colours ---------------------------------------------------------------------------------------

UINT CtlColorMessageOf(const CWnd* control) {
  if (!control || !control->GetSafeHwnd()) return 0;
  bool disabled = (control->GetStyle() & WS_DISABLED) != 0;
  switch (KindOf(control)) {
    case ControlKind::PushButton: return WM_CTLCOLORBTN;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
    case ControlKind::Label:
    case ControlKind::Icon:
    case ControlKind::Frame: return WM_CTLCOLORSTATIC;
    case ControlKind::Edit:
      // An edit that cannot be typed into asks with the static message, as on Windows, so a
      // handler for WM_CTLCOLOREDIT does not see it.
      return (disabled || (control->GetStyle() & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    case ControlKind::ComboBox: return disabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    case ControlKind::DropDownList:
    case ControlKind::ListBox: return disabled ? WM_CTLCOLORSTATIC : WM_CTLCOLORLISTBOX;
    default: return 0;
  }
}

ControlColours QueryControlColours(CWnd* control) {
  ControlColours out;
  UINT msg = CtlColorMessageOf(control);
  CWnd* parent = control ? control->GetParent() : nullptr;
  if (!msg || !parent) return out;
  // Nothing is drawn on this DC; it is there to catch the handler's SetBkColor and SetTextColor
  // calls.
  CDC probe(std::make_unique<NullTarget>());
  // The flag is shared state, so it is saved and put back: a query made while another message is
  // being handled must not change the outer result. It is read into byDefault before the old value
  // returns.
  bool saved = DefaultReached();
  DefaultReached() = false;
  LRESULT answer = parent->SendMessage(msg, WPARAM(probe.GetSafeHdc()), LPARAM(control));
  bool byDefault = DefaultReached();
  DefaultReached() = saved;
  auto* brush = reinterpret_cast<HBRUSH>(answer);
  // The answer is whatever number the handler returned, so it is looked up as a live brush before
  // anything is read from it.
  BrushData* b = Live<BrushData>(brush, OBJ_BRUSH);
  if (byDefault || !b) return out;
  out.asked = true;
  out.brush = brush;
  // A solid brush gives the background itself and outranks SetBkColor. With a null brush there is
  // a background only if the handler set one.
  out.hollow = b->style == BS_NULL;
  if (!out.hollow) {
    out.hasBackground = true;
    out.background = b->Colour();
  } else if (probe.BkColorSet()) {
    out.hasBackground = true;
    out.background = probe.GetBkColor();
  }
  out.hasText = probe.TextColorSet();
  // Filled in even when the handler chose no colour, so hasText has to be checked before it is
  // used.
  out.text = probe.GetTextColor();
  return out;
}

}  // namespace qiro::mfc
