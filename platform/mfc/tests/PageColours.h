// The administrator's page colours, as the window tests use them: the
// background is 70 % button highlight and 30 % face, painted with a brush
// made anew on every erase; button-class controls get the page colour as
// text background and the hollow brush, statics the page brush (icons
// without a text background), everything else the default.
#pragma once

#include "platform/mfc/Gdi.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc::testing {

struct PageColours {
  CBrush brush;
  COLORREF colour = 0;

  BOOL Erase(CWnd* page, CDC* dc) {
    COLORREF f = GetSysColor(COLOR_BTNFACE), h = GetSysColor(COLOR_BTNHIGHLIGHT);
    auto mix = [](BYTE a, BYTE b) { return BYTE((7 * b + 3 * a) / 10); };
    colour = RGB(mix(GetRValue(f), GetRValue(h)), mix(GetGValue(f), GetGValue(h)), mix(GetBValue(f), GetBValue(h)));
    brush.DeleteObject();
    brush.CreateSolidBrush(colour);
    CRect r;
    page->GetClientRect(&r);
    dc->FillRect(&r, &brush);
    return TRUE;
  }
  // Null: the caller's default.
  HBRUSH ForControl(CDC* dc, CWnd* wnd, UINT kind) {
    bool button = CString(wnd->GetClassName()).CompareNoCase(u"button") == 0;
    if (button || kind == CTLCOLOR_BTN) {
      dc->SetBkColor(colour);
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    if (kind != CTLCOLOR_STATIC) return nullptr;
    bool icon =
        CString(wnd->GetClassName()).CompareNoCase(u"static") == 0 && (wnd->GetStyle() & SS_TYPEMASK) == SS_ICON;
    if (!icon) dc->SetBkColor(colour);
    return brush;
  }
};

}  // namespace qiro::mfc::testing
