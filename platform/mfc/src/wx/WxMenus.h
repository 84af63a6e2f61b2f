// Menus and keys between the layer and wx.
#pragma once

#include "platform/mfc/Frame.h"
#include "platform/mfc/Menu.h"

#include <wx/event.h>
#include <wx/menu.h>

namespace qiro::mfc::wxb {

// A menu bar for the frame's menu. Commands whose update handler sets a
// check mark become check items.
wxMenuBar* MenuBarFromMenu(HMENU menu, CFrameWnd* frame);
wxMenu* PopupFromMenu(HMENU menu, CFrameWnd* frame);
// One update-UI event of a menu item, through the frame's routing.
void UpdateMenuItem(CFrameWnd* frame, wxUpdateUIEvent& event);
// The virtual key of a wx key code; 0 when there is none.
UINT KeyToVirtualKey(int wxKey);

}  // namespace qiro::mfc::wxb
