/*
 * Turns the layer's drawing calls into wx ones: a target wraps a wx DC, borrowed or owned, and
 * converts colours, fonts, pens and icons at each call before it draws. InstallWxGdi works the
 * other way and hands the layer the toolkit's colours, GUI font, screen resolution and a text
 * measurer. Drawing and both ways of measuring build their fonts with FontToWx, so text is
 * measured in the font it is drawn with.
 */
#include "src/wx/WxGdi.h"

#include "platform/mfc/Cursors.h"
#include "platform/mfc/WxBinding.h"
#include "src/wx/WxImages.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/settings.h>

namespace qiro::mfc::wxb {

wxColour ColourToWx(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Fields left empty in `lf` (height 0, no face name) come from the layer's default GUI font; an
// unset weight is left to wx.
wxFont FontToWx(const LOGFONTW& lf) {
  LOGFONTW base = DefaultGuiFont();
  // Negative heights are character heights, positive ones cell heights.
  LONG height = lf.lfHeight ? lf.lfHeight : base.lfHeight;
  // A height of -16 gives 16 pixels; a cell height of 20 gives 20 * 4 / 5 = 16. A height of 1
  // comes to 0, which the max below lifts to 1.
  int pixels = int(height < 0 ? -height : height * 4 / 5);
  std::u16string face = lf.lfFaceName[0] ? lf.lfFaceName : base.lfFaceName;
  wxFontInfo info(wxSize(0, std::max(1, pixels)));
  info.FaceName(ToWx(face));
  if (lf.lfWeight != FW_DONTCARE) info.Weight(std::clamp(int(lf.lfWeight), 1, 1000));
  if (lf.lfItalic) info.Italic();
  if (lf.lfUnderline) info.Underlined();
  if (lf.lfStrikeOut) info.Strikethrough();
  return wxFont(info);
}

namespace {

// Each call sets the pen, brush, font or text colours it needs, so no call relies on what an
// earlier one left in the DC.
class WxDcTarget : public DcTarget {
 public:
  // `dc_` is the pointer used for drawing in both cases; `owned_` is null for a borrowed DC and
  // otherwise deletes the same DC with the target.
  WxDcTarget(wxDC* dc, std::unique_ptr<wxDC> owned) : dc_(dc), owned_(std::move(owned)) {}

  void FillRect(const RECT& r, COLORREF colour) override {
    if (r.right <= r.left || r.bottom <= r.top) return;
    // Without a pen wx draws no outline, and the fill covers right - left by bottom - top pixels,
    // leaving out the right and bottom edges as Win32 does.
    dc_->SetPen(*wxTRANSPARENT_PEN);
    dc_->SetBrush(wxBrush(ColourToWx(colour)));
    dc_->DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  void Text(POINT at, std::u16string_view text, const TextStyle& style, const RECT* clip) override {
    // Declared outside the `if` so that the clip lasts through DrawText; its destructor lifts the
    // clip on return.
    std::unique_ptr<wxDCClipper> clipper;
    if (clip)
      clipper = std::make_unique<wxDCClipper>(
          *dc_, wxRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
    dc_->SetFont(FontToWx(style.font));
    dc_->SetTextForeground(ColourToWx(style.colour));
    if (style.bkMode == OPAQUE) {
      dc_->SetBackgroundMode(wxBRUSHSTYLE_SOLID);
      dc_->SetTextBackground(ColourToWx(style.bkColour));
    } else {
      dc_->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    dc_->DrawText(ToWx(text), at.x, at.y);
  }
  CSize TextExtent(std::u16string_view text, const LOGFONTW& font) override {
    wxCoord w = 0, h = 0;
    wxFont f = FontToWx(font);
    // The font goes in as an argument, so measuring leaves the DC's selected font alone.
    dc_->GetTextExtent(ToWx(text), &w, &h, nullptr, nullptr, &f);
    return CSize(w, h);
  }
  void Line(POINT from, POINT to, const PenData& pen) override {
    if (pen.style == PS_NULL) return;
    wxPenStyle style = pen.style == PS_DASH  ? wxPENSTYLE_SHORT_DASH
                       : pen.style == PS_DOT ? wxPENSTYLE_DOT
                                             : wxPENSTYLE_SOLID;
    dc_->SetPen(wxPen(ColourToWx(pen.colour), pen.width, style));
    dc_->DrawLine(from.x, from.y, to.x, to.y);
  }
  void Icon(POINT at, SIZE size, HICON icon) override {
    wxBitmap bitmap = IconToWx(icon);
    if (!bitmap.IsOk() || size.cx <= 0 || size.cy <= 0) return;
    if (bitmap.GetWidth() != size.cx || bitmap.GetHeight() != size.cy)
      bitmap = wxBitmap(bitmap.ConvertToImage().Scale(size.cx, size.cy, wxIMAGE_QUALITY_HIGH));
    dc_->DrawBitmap(bitmap, at.x, at.y, true);
  }
  int Dpi() const override { return dc_->GetPPI().y > 0 ? dc_->GetPPI().y : ScreenDpi(); }

 private:
  wxDC* dc_;
  std::unique_ptr<wxDC> owned_;
};

// Measures on a small memory bitmap of its own (GUI thread).
CSize Measure(const LOGFONTW& font, std::u16string_view text) {
  // Both objects are made on the first call and never deleted, so no static destructor touches wx
  // after the toolkit has shut down.
  static wxBitmap* bitmap = new wxBitmap(1, 1);
  static wxMemoryDC* dc = new wxMemoryDC(*bitmap);
  wxCoord w = 0, h = 0;
  wxFont f = FontToWx(font);
  dc->GetTextExtent(ToWx(text), &w, &h, nullptr, nullptr, &f);
  return CSize(w, h);
}

}  // namespace

std::unique_ptr<DcTarget> DcTargetOn(wxDC* dc) { return dc ? std::make_unique<WxDcTarget>(dc, nullptr) : nullptr; }

std::unique_ptr<DcTarget> DcTargetOwning(std::unique_ptr<wxDC> dc) {
  // The pointer is read before `dc` is moved from; a null DC gives a null target.
  wxDC* raw = dc.get();
  return raw ? std::make_unique<WxDcTarget>(raw, std::move(dc)) : nullptr;
}

void InstallWxGdi() {
  // The toolkit's colours come in the order of the system colour indices.
  SetSysColorSource([](int index, COLORREF* colour) {
    // On false `*colour` stays unwritten.
    if (index < 0 || index >= kSysColorCount || index == 25) return false;
    wxColour c = wxSystemSettings::GetColour(wxSystemColour(index));
    if (!c.IsOk()) return false;
    *colour = RGB(c.Red(), c.Green(), c.Blue());
    return true;
  });
  wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (gui.IsOk()) {
    LOGFONTW lf;
    int pixels = gui.GetPixelSize().y;
    // Stored negative so that FontToWx takes it as a character height: 15 pixels become -15 and
    // come back as 15, not as 12.
    lf.lfHeight = -(pixels > 0 ? pixels : 12);
    lf.lfWeight = gui.GetNumericWeight();
    std::u16string face = FromWx(gui.GetFaceName()).substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    SetDefaultGuiFont(lf);
  }
  wxSize ppi = wxScreenDC().GetPPI();
  if (ppi.y > 0) SetScreenDpi(ppi.y);
  SetTextMeasurer(&Measure);
}

}  // namespace qiro::mfc::wxb
