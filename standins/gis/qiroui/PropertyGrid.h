// The grid object of the stand-in user-interface library: IPropertyGrid over
// a GridModel, IPropertyGridWindow for its window, and the user's actions
// (edit, choose, toggle, press) with the notifications they send.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/gis/GisUi.h"
#include "platform/com/ComObject.h"
#include "standins/gis/qiroui/GridModel.h"

namespace qiro::qiroui {

// The entries a parent offers in a list cell's drop-down list.
struct DropList {
  std::vector<std::u16string> entries;
};

// The drop-down list a handle stands for while its DropDown notification
// runs; null otherwise.
DropList* DropListOf(gis::UiWindowHandle handle);

// What the grid object needs of its window: a handle, delivery of a
// notification to the parent, the drop-down list's handle and a deferred
// catch-up with the model.
class GridWindowSide {
 public:
  virtual ~GridWindowSide() = default;
  virtual gis::UiWindowHandle Handle() const = 0;
  virtual void Deliver(GridNotifyInfo& info) = 0;
  virtual gis::UiWindowHandle ListHandle(DropList& list) = 0;
  virtual void ModelChanged() = 0;
  // The text the window shows in a cell (after it caught up).
  virtual std::u16string ShownText(int32_t row, int32_t column) const = 0;
  // A cell being edited on screen takes its typed text now.
  virtual void CommitEdit() = 0;
};

class PropertyGrid final : public com::ComObject<IPropertyGrid, IPropertyGridWindow> {
 public:
  // ---- IPropertyGrid ----
  HRESULT raw_SetRowCount(LONG rows) override;
  HRESULT raw_SetColumnCount(LONG columns) override;
  HRESULT raw_SetCellText(LONG row, LONG column, BSTR text) override;
  HRESULT raw_GetCellText(LONG row, LONG column, BSTR* text) override;
  HRESULT raw_SetHeaderMode(VARIANT_BOOL on) override;
  HRESULT raw_SetColumnTitle(LONG column, BSTR title) override;
  HRESULT raw_SetCellColor(LONG row, LONG column, gis::UiColor color) override;
  HRESULT raw_SetCellKind(LONG row, LONG column, LONG kind) override;
  HRESULT raw_SetCellButton(LONG row, LONG column, LONG button) override;
  HRESULT raw_SetDetailsMode(VARIANT_BOOL on) override;
  HRESULT raw_SetRowGroup(LONG row, BSTR caption) override;
  HRESULT raw_BeginGroups(LONG flags) override;
  HRESULT raw_AddGroup(BSTR caption) override;
  HRESULT raw_SetPageMode(VARIANT_BOOL on) override;
  HRESULT raw_SetCellInt(LONG row, LONG column, LONG value) override;
  HRESULT raw_GetCellInt(LONG row, LONG column, LONG* value) override;
  HRESULT raw_SetCellMasked(LONG row, LONG column, VARIANT_BOOL masked) override;
  HRESULT raw_CommitEdit() override;

  // ---- IPropertyGridWindow ----
  gis::UiWindowHandle Create(DWORD style, const gis::UiRect* rect, gis::UiWindowHandle parent, UINT id) override;

  const GridModel& Model() const { return model_; }
  GridWindowSide* Window() const { return window_; }
  // The window is going: the object forgets it (before the window drops
  // its reference).
  void WindowDestroyed();

  // ---- the user's actions; false when the cell does not take them ----
  // Edit and path cells: a new text. Sends ValueChanged, then EndEdit, when
  // the text changed.
  bool UserEdit(int32_t row, int32_t column, std::u16string_view text);
  // List cells: DropDown to the parent with the list, which it fills. The
  // entry `pick(entries)` chooses (-1: none) becomes the text, then
  // ValueChanged and EndEdit.
  bool UserChoose(int32_t row, int32_t column, const std::function<int(const std::vector<std::u16string>&)>& pick);
  // The two halves of a choice: the list opens (DropDown; the entries the
  // parent added, nothing when the cell is no list cell), then an entry is
  // chosen (its text, then ValueChanged and EndEdit when it changed).
  std::optional<std::vector<std::u16string>> OpenList(int32_t row, int32_t column);
  bool ChooseEntry(int32_t row, int32_t column, std::u16string_view entry);
  // Check-box cells: the value flips, then ValueChanged and EndEdit.
  bool UserToggle(int32_t row, int32_t column);
  // Button cells: Button; a text the parent set meanwhile is a change
  // (ValueChanged, then EndEdit).
  bool UserPress(int32_t row, int32_t column);

  // Without a window, notifications go here (tests).
  void SetNotifySink(std::function<void(GridNotifyInfo&)> sink) { sink_ = std::move(sink); }

 private:
  HRESULT Done(bool ok);
  void Notify(int32_t code, int32_t row, int32_t column, gis::UiWindowHandle list = {});
  void ChangeNotices(int32_t row, int32_t column);

  GridModel model_;
  GridWindowSide* window_ = nullptr;
  UINT id_ = kGridControlId;
  std::function<void(GridNotifyInfo&)> sink_;
};

}  // namespace qiro::qiroui
