// The wx view of a grid window: rows of labels and value controls in a
// scrolled panel, groups that fold, a header with the column titles. It
// follows the model after the current event, so a page may refill the grid
// from inside the grid's own notifications.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

// Our headers before the toolkit's: wx defines TRUE and FALSE as macros.
#include "standins/gis/qiroui/GridWindow.h"
#include "platform/mfc/WxPeer.h"

class wxScrolledWindow;

namespace qiro::qiroui {

// Makes grid windows get a wx view from now on.
void RegisterGridView();

class GridView final : public mfc::wxb::WxPeer, public GridViewSide {
 public:
  GridView(GridWindow& owner, wxScrolledWindow* panel);
  ~GridView() override;

  // ---- GridViewSide ----
  void ScheduleSync() override;
  std::u16string ShownText(int32_t row, int32_t column) const override;
  void CommitEdit() override;

  // Brings the controls up to the model now.
  void Sync();
  // The value control of a row (tests drive it like a user).
  wxWindow* ValueControl(int32_t row) const;
  wxWindow* ButtonControl(int32_t row) const;

 private:
  struct RowControls {
    wxWindow* label = nullptr;
    wxWindow* value = nullptr;
    wxWindow* button = nullptr;
    // An edit's text as last committed or shown: Enter and the loss of focus
    // both commit, and a message box about an edit takes the focus away, so
    // the same text is handed on only once.
    std::u16string handled;
  };

  void Rebuild();
  void Refresh();
  wxWindow* MakeValueControl(int32_t row, const GridCell& cell);
  // Hands the edit's text on as the row's new value, once.
  void CommitRow(int32_t row, wxWindow* edit);
  void ApplyColours(int32_t row);
  // A text cut by the panel's edge gets its whole text as a tooltip.
  void UpdateCutTexts();
  // Runs a user action as the handling of a wx event.
  void Act(const std::function<void(PropertyGrid&)>& action);

  GridWindow& owner_;
  wxScrolledWindow* panel_;
  std::vector<RowControls> rows_;
  std::set<std::u16string> folded_;
  uint64_t builtShape_ = 0;
  bool syncPending_ = false;
  bool rebuilding_ = false;
  std::shared_ptr<GridView*> self_;
};

}  // namespace qiro::qiroui
