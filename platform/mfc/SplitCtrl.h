// CSplitCtrlVert: a static control used as a vertical splitter bar between a
// left and a right pane, each with a minimum width. Dragging is driven by
// mouse events: the button press captures the mouse, moves follow the
// pointer, and the drag ends on left-button release, right-button press or
// when the capture is lost (no polling loop, no cursor confinement).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/mfc/Controls.h"

namespace qiro::mfc {

// WM_NOTIFY code sent to the splitter's parent after every accepted move.
constexpr UINT SPLN_MOVED = UINT(-722);

// The notification record: the header, then two int32: 0 and the distance
// the edge moved in pixels (positive to the right).
struct NMSPLITTER {
  NMHDR hdr;
  int32_t reserved = 0;
  int32_t delta = 0;
};

// The three windows in the parent's client coordinates.
struct SplitGeometry {
  CRect left;
  CRect splitter;
  CRect right;
};

// The geometry after moving the left pane's right edge to `newEdge`, or
// nothing when either pane would get narrower than its minimum. The gap
// between the panes keeps its width; the right pane keeps its right edge.
std::optional<SplitGeometry> SplitMove(const SplitGeometry& now, int newEdge, int minLeft, int minRight);

class CSplitCtrlVert : public CStatic {
 public:
  HWND m_hwndLeft = nullptr;
  HWND m_hwndRight = nullptr;
  int m_nMinLeft = 0;
  int m_nMinRight = 0;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool IsDragging() const { return dragging_; }

 private:
  void BeginDrag();
  void DragTo(int screenX);
  void EndDrag();

  bool dragging_ = false;
  int offset_ = 0;  // cursor x minus the left pane's right edge, at the press
  int lastX_ = 0;
};

}  // namespace qiro::mfc
