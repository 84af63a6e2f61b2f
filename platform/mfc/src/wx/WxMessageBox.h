// Message boxes and the placement of top-level windows on the toolkit's
// screen.
#pragma once

#include <string_view>

#include "platform/mfc/Types.h"

class wxWindow;
class wxTopLevelWindow;

namespace qiro::mfc::wxb {

// A message box of the MB_* type: its text wrapped, the box inside the work
// area of its owner's screen, centred on the owner; IDOK, IDYES ...
int ShowMessageBox(std::u16string_view text, std::u16string_view caption, UINT type);

// The work area of the screen that shows `window` (the first screen
// without one).
CRect WorkAreaOf(const wxWindow* window);
// Puts `window` whole inside the work area, centred on `owner` (its parent
// when null).
void PlaceTopLevel(wxTopLevelWindow* window, const wxWindow* owner = nullptr);

}  // namespace qiro::mfc::wxb
