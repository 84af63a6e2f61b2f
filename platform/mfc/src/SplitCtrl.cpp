/*
 * Lets the user drag a vertical bar that divides two neighbouring windows. BeginDrag records where
 * the bar was grabbed and takes the capture, each mouse move goes to DragTo, and EndDrag or a lost
 * capture stops it. DragTo asks SplitMove for the new layout, moves all three windows and then
 * tells the parent with SPLN_MOVED.
 */
#include "platform/mfc/SplitCtrl.h"

#include "platform/mfc/Cursors.h"

namespace qiro::mfc {

std::optional<SplitGeometry> SplitMove(const SplitGeometry& now, int newEdge, int minLeft, int minRight) {
  int gap = now.right.left - now.left.right;
  if (newEdge - now.left.left < minLeft) return std::nullopt;
  // With the left pane at 0 to 100 and the right at 104 to 300, the gap is 4. Moving the edge to
  // 150 leaves the right pane 300 - 154 = 146, so a minRight of 150 refuses the move.
  if (now.right.right - (newEdge + gap) < minRight) return std::nullopt;
  SplitGeometry next = now;
  next.left.right = newEdge;
  next.splitter = CRect(newEdge, now.left.top, newEdge + now.splitter.Width(), now.left.bottom);
  next.right.left = newEdge + gap;
  return next;
}

namespace {
CRect InParent(CWnd* wnd) {
  CRect r;
  wnd->GetWindowRect(&r);
  if (CWnd* parent = wnd->GetParent()) parent->ScreenToClient(&r);
  return r;
}
void Place(CWnd* wnd, const CRect& r) {
  wnd->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

LRESULT CSplitCtrlVert::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETCURSOR: {
      static HCURSOR sizeWE = LoadCursorW(nullptr, IDC_SIZEWE);
      SetCursor(sizeWE);
      return 1;
    }
    // A plain static control reports itself as transparent to the mouse; claiming the client area
    // brings the clicks here.
    case WM_NCHITTEST: return HTCLIENT;
    case WM_LBUTTONDOWN: BeginDrag(); break;
    case WM_MOUSEMOVE:
      if (dragging_) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The bar moves under the pointer during a drag, so positions are compared in screen
        // coordinates, which do not shift with it.
        ClientToScreen(&p);
        DragTo(p.x);
      }
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
      if (dragging_) EndDrag();
      break;
    case WM_CAPTURECHANGED:
      dragging_ = false;  // the capture is gone already
      break;
    default: break;
  }
  return CStatic::WindowProc(msg, wParam, lParam);
}

void CSplitCtrlVert::BeginDrag() {
  if (!IsWindow(m_hwndLeft) || !IsWindow(m_hwndRight)) return;
  POINT cursor;
  GetCursorPos(&cursor);
  CRect left;
  m_hwndLeft->GetWindowRect(&left);
  // Grabbing at 503 with the left pane ending at 500 stores 3, so the bar does not jump to the
  // pointer on the first move.
  offset_ = cursor.x - left.right;
  lastX_ = cursor.x;
  SetCapture();
  dragging_ = true;
}

void CSplitCtrlVert::DragTo(int screenX) {
  if (screenX == lastX_ || !IsWindow(m_hwndLeft) || !IsWindow(m_hwndRight)) return;
  lastX_ = screenX;
  SplitGeometry now{InParent(m_hwndLeft), InParent(this), InParent(m_hwndRight)};
  // The new edge in the parent's client coordinates.
  POINT edge{screenX - offset_, 0};
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&edge);
  auto next = SplitMove(now, edge.x, m_nMinLeft, m_nMinRight);
  if (!next) return;
  {
    DeferredPositions batch(GetParent());
    Place(m_hwndLeft, next->left);
    Place(this, next->splitter);
    Place(m_hwndRight, next->right);
  }
  NMSPLITTER note;
  note.delta = next->left.right - now.left.right;
  NotifyParent(note.hdr, SPLN_MOVED);
}

void CSplitCtrlVert::EndDrag() {
  // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED back to this window.
  dragging_ = false;
  if (GetCapture() == this) ReleaseCapture();
}

}  // namespace qiro::mfc
