// The window side of a grid object: a child window of the page that holds a
// reference to its grid, sends the grid's notifications to its parent as
// WM_NOTIFY, and has a wx view as its peer when the parent is on screen
// (without one it is message-only and everything but drawing still works).
#pragma once

#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/mfc/Wnd.h"
#include "standins/gis/qiroui/PropertyGrid.h"

namespace qiro::qiroui {

// What the grid window needs of its view on screen.
class GridViewSide {
 public:
  virtual ~GridViewSide() = default;
  // The model changed: catch up after the current event.
  virtual void ScheduleSync() = 0;
  virtual std::u16string ShownText(int32_t row, int32_t column) const = 0;
  // Hands on what was typed into a cell and not yet handed on.
  virtual void CommitEdit() = 0;
};

// The drop-down list a parent fills on GridNotifyDropDown: a message-only
// window taking CB_RESETCONTENT and CB_ADDSTRING.
class DropListWindow final : public mfc::CWnd {
 public:
  DropListWindow();
  ~DropListWindow() override;
  mfc::LRESULT WindowProc(UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override;
  std::unique_ptr<mfc::WindowPeer> CreatePeer(const mfc::CREATESTRUCT&) override { return nullptr; }
};

class GridWindow final : public mfc::CWnd, public GridWindowSide {
 public:
  // Null when the window cannot be created.
  static GridWindow* Make(PropertyGrid& grid, DWORD style, const gis::UiRect& rect, gis::UiWindowHandle parent,
                          UINT id);

  // ---- GridWindowSide ----
  gis::UiWindowHandle Handle() const override { return m_hWnd; }
  void Deliver(GridNotifyInfo& info) override;
  gis::UiWindowHandle ListHandle(DropList& list) override;
  void ModelChanged() override;
  std::u16string ShownText(int32_t row, int32_t column) const override;
  void CommitEdit() override;

  PropertyGrid& Grid() const { return *grid_; }
  // Set by the view peer while it lives.
  void SetView(GridViewSide* view) { view_ = view; }

  mfc::LRESULT WindowProc(UINT msg, mfc::WPARAM wParam, mfc::LPARAM lParam) override;
  std::unique_ptr<mfc::WindowPeer> CreatePeer(const mfc::CREATESTRUCT& cs) override;

 private:
  explicit GridWindow(PropertyGrid& grid);

  com::ComPtr<PropertyGrid> grid_;
  GridViewSide* view_ = nullptr;
  DropListWindow list_;
};

// Makes the view of a grid window whose parent is on screen (null: none).
// The wx view sets it when it is part of the library; without one grid
// windows are message-only.
using GridViewMaker = std::unique_ptr<mfc::WindowPeer> (*)(GridWindow& window, const mfc::CREATESTRUCT& cs);
void SetGridViewMaker(GridViewMaker maker);

}  // namespace qiro::qiroui
