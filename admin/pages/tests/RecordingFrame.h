// A frame for the pages' tests: it records the private messages the pages
// send it and counts the modified flags they set; the pages are shown in
// its page area.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "admin/servers/FrameMessages.h"
#include "admin/pages/TreePropertyPage.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin::testing {

using namespace mfc;

struct Sent {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Sent& o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
  friend void PrintTo(const Sent& s, std::ostream* os) { *os << s.msg << "(" << s.wParam << ", " << s.lParam << ")"; }
};

class RecordingFrame : public CWnd, public PageFrame {
 public:
  void SetModifiedFlag() override { ++modified; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg >= WM_OPENLAYER && msg <= WM_UPDATETAG) {
      sent.push_back({msg, wParam, lParam});
      if (msg == WM_LOGLINE && lParam) logLines.emplace_back(reinterpret_cast<const char16_t*>(lParam));
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<Sent> sent;
  std::vector<std::u16string> logLines;  // the texts of WM_LOGLINE
  int modified = 0;
};

// The frame and, inside it, the page area the pages are created in.
inline bool CreatePageHost(RecordingFrame& frame, CWnd& area) {
  return frame.CreateEx(0, u"Frame", u"", WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0) &&
         area.CreateEx(0, u"Area", u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 600, 400}, &frame, kPageControlId);
}

}  // namespace qiro::admin::testing
