// Drawing: GDI objects (brushes, fonts, pens, bitmaps), device contexts
// (CDC, CPaintDC, memory DCs), system colours and the
// control colours of WM_CTLCOLOR*.
//
// A GDI object is a record of the layer (HGDIOBJ = GdiObject*); a DC is its
// CDC object (HDC = CDC*), which keeps the state (colours, mode, selected
// objects) and draws through a DcTarget: the wx binding's for windows, a
// pixel buffer for memory DCs with a bitmap selected, nothing otherwise.
// Every object and DC made and not yet deleted is counted
// (LiveGdiObjects), so leaks in painting code show in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/CString.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Types.h"

namespace qiro::mfc {

// ---- system colours -------------------------------------------------------------------
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_DESKTOP = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_BTNHILIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = 20;
constexpr int COLOR_3DHILIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
constexpr int kSysColorCount = 31;

// The colour of a system colour index: one set with SetSysColors, else the
// toolkit's (the binding's source), else the classic defaults. 0 for an
// unknown index.
DWORD GetSysColor(int index);
// A stock brush of the system colour (follows it; never deleted). Null for
// an unknown index.
HBRUSH GetSysColorBrush(int index);
// Sets system colours for this process (tests; the program never does).
BOOL SetSysColors(int count, const int* indices, const COLORREF* values);
// Drops what SetSysColors set.
void ResetSysColors();
// Where system colours come from (the binding: the toolkit's settings);
// answers false for an index it does not know.
using SysColorSource = std::function<bool(int index, COLORREF* colour)>;
void SetSysColorSource(SysColorSource source);

// ---- GDI objects ----------------------------------------------------------------------------
constexpr int LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;
constexpr BYTE FF_SWISS = 0x20;

struct LOGFONTW {
  LONG lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = DEFAULT_CHARSET;
  BYTE lfOutPrecision = OUT_DEFAULT_PRECIS;
  BYTE lfClipPrecision = CLIP_DEFAULT_PRECIS;
  BYTE lfQuality = DEFAULT_QUALITY;
  BYTE lfPitchAndFamily = DEFAULT_PITCH;
  WCHAR lfFaceName[LF_FACESIZE] = {};
};
using LOGFONT = LOGFONTW;

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  ULONG_PTR lbHatch = 0;
};

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Stock objects (GetStockObject): never counted, deleting them does nothing.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int OBJ_PEN = 1;
constexpr int OBJ_BRUSH = 2;
constexpr int OBJ_FONT = 6;
constexpr int OBJ_BITMAP = 7;

class CGdiObject;
class CDC;

struct GdiObject {
  virtual ~GdiObject();
  int type = 0;  // OBJ_*
  bool stock = false;
  // The wrapper FromHandle hands out (it does not own the object).
  std::unique_ptr<CGdiObject> wrapper;
};
struct BrushData : GdiObject {
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  int sysColor = -1;  // a system colour brush: the colour is looked up at use
  COLORREF Colour() const;
};
struct FontData : GdiObject {
  LOGFONTW font;
};
struct PenData : GdiObject {
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};
struct BitmapData : GdiObject {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;  // row-major, top row first
};

HGDIOBJ GetStockObject(int which);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
HPEN CreatePen(int style, int width, COLORREF colour);
HBITMAP CreateBitmapOfSize(int width, int height);
// FALSE for a handle that is not a live object; stock objects stay.
BOOL DeleteObject(HGDIOBJ object);
// OBJ_* of a live object, 0 otherwise.
DWORD GetObjectType(HGDIOBJ object);
// Copies the LOGFONTW / LOGBRUSH of a font or brush; the bytes written.
int GetObjectW(HGDIOBJ object, int size, void* out);
// GDI objects and DCs made and not yet deleted (stock objects not counted).
size_t LiveGdiObjects();

// The toolkit's font, what DEFAULT_GUI_FONT and windows without a font of
// their own use; the binding sets it.
LOGFONTW DefaultGuiFont();
void SetDefaultGuiFont(const LOGFONTW& font);
// Logical pixels per inch of the screen (96 unless the binding says).
int ScreenDpi();
void SetScreenDpi(int dpi);
// Measures text in a font; the binding installs the toolkit's measure,
// without one an estimate from the font height is used.
using TextMeasurer = std::function<CSize(const LOGFONTW& font, std::u16string_view text)>;
void SetTextMeasurer(TextMeasurer measurer);
CSize MeasureText(const LOGFONTW& font, std::u16string_view text);
// The LOGFONTW of a font handle; the default GUI font for null or a dead one.
LOGFONTW FontOf(HFONT font);

// ---- class-library wrappers ---------------------------------------------------------------
class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  ~CGdiObject() override;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, void* out) const { return GetObjectW(m_hObject, size, out); }
  static CGdiObject* FromHandle(HGDIOBJ object);

 protected:
  bool owns_ = true;  // false for FromHandle's wrappers
  template <class Wrapper>
  static Wrapper* WrapperOf(HGDIOBJ object);
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour);
  BOOL CreateBrushIndirect(const LOGBRUSH* brush);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTW* font);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR face);
  // Size in tenths of a point, for the DC's (else the screen's) resolution.
  BOOL CreatePointFont(int pointSize, LPCWSTR face, CDC* dc = nullptr);
  BOOL CreatePointFontIndirect(const LOGFONTW* font, CDC* dc = nullptr);
  int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* FromHandle(HFONT font);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
  BOOL CreatePen(int style, int width, COLORREF colour);
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  static CPen* FromHandle(HPEN pen);
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP bitmap);
};

// ---- device contexts ---------------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;

constexpr UINT DI_NORMAL = 0x0003;

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;

// How text is drawn: the DC's state when it is.
struct TextStyle {
  LOGFONTW font;
  COLORREF colour = 0;
  int bkMode = OPAQUE;
  COLORREF bkColour = 0xFFFFFF;
};

// Where a DC draws. Coordinates are the DC's (a window's client area).
class DcTarget {
 public:
  virtual ~DcTarget() = default;
  virtual void FillRect(const RECT& rect, COLORREF colour) = 0;
  // One line of text with its top-left corner at `at`, clipped to `clip`
  // unless null.
  virtual void Text(POINT at, std::u16string_view text, const TextStyle& style, const RECT* clip) = 0;
  virtual CSize TextExtent(std::u16string_view text, const LOGFONTW& font) { return MeasureText(font, text); }
  virtual void Line(POINT from, POINT to, const PenData& pen) = 0;
  virtual void Icon(POINT at, SIZE size, HICON icon) = 0;
  virtual int Dpi() const { return ScreenDpi(); }
  // The colour of a pixel; false where the target cannot tell.
  virtual bool Pixel(int x, int y, COLORREF* colour) const {
    (void)x, (void)y, (void)colour;
    return false;
  }
};

class CWnd;

class CDC : public CObject {
 public:
  CDC();
  // A DC drawing on `target` (the binding's, or a test's).
  explicit CDC(std::unique_ptr<DcTarget> target);
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;  // this while the DC exists
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC dc) { return dc; }

  // A memory DC: draws into the bitmap selected into it.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  DcTarget* Target() const { return target_.get(); }
  void SetTarget(std::unique_ptr<DcTarget> target);

  // ---- objects ----
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CPen* SelectObject(CPen* pen);
  CBitmap* SelectObject(CBitmap* bitmap);
  HGDIOBJ SelectObject(HGDIOBJ object);
  CBrush* GetCurrentBrush() const;

  // ---- state ----
  COLORREF SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return bkColour_; }
  COLORREF SetTextColor(COLORREF colour);
  COLORREF GetTextColor() const { return textColour_; }
  int SetBkMode(int mode);
  // Whether SetBkColor / SetTextColor were called (control colours).
  bool BkColorSet() const { return bkColourSet_; }
  bool TextColorSet() const { return textColourSet_; }
  int GetDeviceCaps(int index) const;

  // ---- drawing ----
  void FillRect(LPCRECT rect, CBrush* brush);
  int FillRect(LPCRECT rect, HBRUSH brush);
  void FillSolidRect(LPCRECT rect, COLORREF colour);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  BOOL Rectangle(LPCRECT rect);  // outline with the pen, inside with the brush
  // DT_LEFT/CENTER/RIGHT, DT_TOP/VCENTER/BOTTOM (single line), DT_SINGLELINE,
  // DT_END_ELLIPSIS, DT_CALCRECT, DT_NOPREFIX ('&' marks a mnemonic
  // otherwise), DT_NOCLIP, DT_WORDBREAK (breaks at spaces). The height of
  // the text drawn.
  int DrawText(const CString& text, LPRECT rect, UINT format);
  int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format);
  CSize GetTextExtent(const CString& text) const;
  CSize GetTextExtent(LPCWSTR text, int count) const;
  BOOL DrawIconEx(int x, int y, HICON icon, int cx, int cy);
  // The pixel of a memory DC's bitmap; CLR_INVALID elsewhere.
  COLORREF GetPixel(int x, int y) const;

 protected:
  TextStyle Style() const;

 private:
  std::unique_ptr<DcTarget> target_;
  HBRUSH brush_;
  HFONT font_;
  HPEN pen_;
  HBITMAP bitmap_ = nullptr;
  COLORREF bkColour_ = 0xFFFFFF;
  COLORREF textColour_ = 0;
  int bkMode_ = OPAQUE;
  bool bkColourSet_ = false;
  bool textColourSet_ = false;
};

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
};

// The DC of WM_PAINT: inside the toolkit's paint event it draws what is
// being painted; elsewhere the window's client area.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  PAINTSTRUCT m_ps;
  HWND m_hWnd;
};

// ---- control colours -----------------------------------------------------------------------
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// The WM_CTLCOLOR* a control sends its parent when it paints, as Windows
// does: push buttons BTN; check boxes, radio buttons, group boxes, statics,
// read-only or disabled edits STATIC; edits EDIT; list boxes and
// drop-down lists LISTBOX; 0 for controls that ask nothing (trees, lists).
UINT CtlColorMessageOf(const CWnd* control);

// What the parent answered for a control: the colours the toolkit applies.
struct ControlColours {
  bool asked = false;      // the parent handled the message (not the default)
  HBRUSH brush = nullptr;  // as returned
  bool hollow = false;     // NULL_BRUSH: drawn on the parent's background
  bool hasBackground = false;
  COLORREF background = 0;  // the brush's colour, else the text background set
  bool hasText = false;
  COLORREF text = 0;
};
// Sends the control's WM_CTLCOLOR* to its parent with a DC of no target
// and reads the answer.
ControlColours QueryControlColours(CWnd* control);

}  // namespace qiro::mfc
