// What wx does not tell about its GTK widgets, asked of GTK itself.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

namespace qiro::mfc::wxb {

// The least size GTK draws the window's widget in, whatever size wx gave
// it (a scrolled list is never narrower than its scroll bar); 0 each way
// when GTK cannot be asked.
wxSize ToolkitLeastSize(wxWindow* window);

}  // namespace qiro::mfc::wxb
