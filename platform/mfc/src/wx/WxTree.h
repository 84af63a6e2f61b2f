// The wx view of a CTreeCtrl.
#pragma once

#include "platform/mfc/Tree.h"
#include "platform/mfc/WxPeer.h"

class wxTreeCtrl;

namespace qiro::mfc::wxb {

std::unique_ptr<WindowPeer> MakeTreePeer(CWnd* wnd, wxTreeCtrl* tree);

}  // namespace qiro::mfc::wxb
