// Drawing in wx: DC targets over wx DCs, fonts, and the system colours,
// GUI font, resolution and text measure of the toolkit.
#pragma once

#include <memory>

#include "platform/mfc/Gdi.h"

#include <wx/dc.h>
#include <wx/font.h>

namespace qiro::mfc::wxb {

wxFont FontToWx(const LOGFONTW& font);
wxColour ColourToWx(COLORREF colour);
// A target drawing on `dc` (not owned: the toolkit's DC of an event).
std::unique_ptr<DcTarget> DcTargetOn(wxDC* dc);
// A target that owns its DC (a paint or client DC made for a CDC).
std::unique_ptr<DcTarget> DcTargetOwning(std::unique_ptr<wxDC> dc);
// System colours, the GUI font, the screen's resolution and the text
// measure from the toolkit.
void InstallWxGdi();

}  // namespace qiro::mfc::wxb
