/*
 * Connects a grid object to the window system: notifications go out to the parent window, and
 * model changes go to a view if there is one. Make creates the window, and during creation
 * CreatePeer asks the registered maker for the view. When the window is destroyed it drops the
 * view and tells the grid. A second, hidden window collects the strings a parent sends while a
 * drop-down list is being filled.
 */
#include "standins/gis/qiroui/GridWindow.h"

#include "platform/mfc/Controls.h"

namespace qiro::qiroui {

namespace {
GridViewMaker viewMaker = nullptr;
}  // namespace

void SetGridViewMaker(GridViewMaker maker) { viewMaker = maker; }

DropListWindow::DropListWindow() { CreateEx(0, u"ComboLBox", nullptr, 0, mfc::RECT{}, nullptr, 0); }

DropListWindow::~DropListWindow() = default;

mfc::LRESULT DropListWindow::WindowProc(UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) {
  DropList* list = DropListOf(this);
  if (msg == mfc::CB_RESETCONTENT) {
    if (list) list->entries.clear();
    return 0;
  }
  if (msg == mfc::CB_ADDSTRING) {
    // CB_ERR without an open list or a text.
    if (!list || !lParam) return -1;
    list->entries.emplace_back(reinterpret_cast<const char16_t*>(lParam));
    // The new entry's index from zero, as CB_ADDSTRING answers: the third string gives 2.
    return static_cast<mfc::LRESULT>(list->entries.size() - 1);
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

GridWindow::GridWindow(PropertyGrid& grid) : grid_(&grid) {}

GridWindow* GridWindow::Make(PropertyGrid& grid, DWORD style, const gis::UiRect& rect, gis::UiWindowHandle parent,
                             UINT id) {
  if (!mfc::IsWindow(parent)) return nullptr;
  auto window = std::unique_ptr<GridWindow>(new GridWindow(grid));
  // Until creation has succeeded the unique_ptr is the owner and frees the object on failure.
  if (!window->CreateEx(0, u"QiroPropertyGrid", nullptr, style | mfc::WS_CHILD, rect, parent, id)) return nullptr;
  // The window goes with its parent and deletes itself then.
  window->SetAutoDelete(true);
  return window.release();
}

std::unique_ptr<mfc::WindowPeer> GridWindow::CreatePeer(const mfc::CREATESTRUCT& cs) {
  return viewMaker ? viewMaker(*this, cs) : nullptr;
}

mfc::LRESULT GridWindow::WindowProc(UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) {
  // The view is dropped first, so nothing the grid does in WindowDestroyed can reach it.
  if (msg == mfc::WM_NCDESTROY) {
    // From here on the grid has no window; the reference goes with this
    // object.
    view_ = nullptr;
    grid_->WindowDestroyed();
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void GridWindow::Deliver(GridNotifyInfo& info) {
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<mfc::UINT_PTR>(GetDlgCtrlID());
  // SendMessageW returns after the parent has handled the message, so `info` may live on the
  // caller's stack.
  if (CWnd* parent = GetParent())
    mfc::SendMessageW(parent, mfc::WM_NOTIFY, static_cast<mfc::WPARAM>(GetDlgCtrlID()),
                      reinterpret_cast<mfc::LPARAM>(&info));
}

// One list window serves whichever list is open.
gis::UiWindowHandle GridWindow::ListHandle(DropList&) { return &list_; }

void GridWindow::ModelChanged() {
  if (view_) view_->ScheduleSync();
}

std::u16string GridWindow::ShownText(int32_t row, int32_t column) const {
  // Without a view the model answers, with masked cells masked.
  return view_ ? view_->ShownText(row, column) : grid_->Model().DisplayText(row, column);
}

void GridWindow::CommitEdit() {
  if (view_) view_->CommitEdit();
}

}  // namespace qiro::qiroui
