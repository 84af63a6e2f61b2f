// The wx view of a CListCtrl.
#pragma once

#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/WxPeer.h"

class wxListCtrl;

namespace qiro::mfc::wxb {

std::unique_ptr<WindowPeer> MakeListPeer(CWnd* wnd, wxListCtrl* list);

}  // namespace qiro::mfc::wxb
