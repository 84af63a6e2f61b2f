// A frame window for tests that keeps the log lines sent to it
// (WM_LOGLINE) and handles every other message as any window does.
#pragma once

#include <string>
#include <vector>

#include "admin/servers/FrameMessages.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin::testing {

struct LogLineFrame : mfc::CWnd {
  mfc::LRESULT WindowProc(mfc::UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override {
    if (msg != WM_LOGLINE) return CWnd::WindowProc(msg, wParam, lParam);
    lines.emplace_back(reinterpret_cast<const char16_t*>(lParam));
    return 0;
  }
  std::vector<std::u16string> lines;
};

}  // namespace qiro::admin::testing
