// The property grid's content without any window: rows of cells, groups,
// column titles and modes. Every call works before a window exists; a view
// follows the model through its revision numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qiro::qiroui {

// Cell kinds as callers set them on column 1; 0 (none) is display text.
enum CellKind : int32_t {
  kCellNone = 0,
  kCellReadOnly = 1,
  kCellEdit = 2,
  kCellPath = 3,
  kCellList = 5,
  kCellCheck = 8,
};

inline constexpr uint32_t kNoColor = 0xFFFFFFFF;

struct GridCell {
  std::u16string text;
  int32_t kind = kCellNone;
  uint32_t color = kNoColor;
  int32_t value = 0;  // check boxes: 0 or 1
  bool button = false;
  bool masked = false;
};

struct GridRow {
  std::vector<GridCell> cells;
  std::u16string group;  // caption of its group; empty: none
};

// Rows in display order: the rows without a shown group first, then each
// shown group (in the order of adding) with its rows.
struct GridSection {
  std::u16string caption;  // empty for the rows without a group
  std::vector<int32_t> rows;
};

class GridModel {
 public:
  static constexpr int32_t kMaxRows = 100000;
  static constexpr int32_t kMaxColumns = 16;

  // Each setter answers false for an index out of range (nothing changes).
  bool SetRowCount(int32_t rows);
  bool SetColumnCount(int32_t columns);
  bool SetCellText(int32_t row, int32_t column, std::u16string_view text);
  bool SetColumnTitle(int32_t column, std::u16string_view title);
  bool SetCellColor(int32_t row, int32_t column, uint32_t color);
  bool SetCellKind(int32_t row, int32_t column, int32_t kind);
  bool SetCellButton(int32_t row, int32_t column, bool button);
  bool SetCellInt(int32_t row, int32_t column, int32_t value);
  bool SetCellMasked(int32_t row, int32_t column, bool masked);
  bool SetRowGroup(int32_t row, std::u16string_view caption);
  void SetHeaderMode(bool on);
  void SetDetailsMode(bool on);
  void SetPageMode(bool on);
  // A grouped fill starts: the groups shown so far are forgotten.
  void BeginGroups();
  // Shown in the order of adding; a caption already shown is not added again.
  void AddGroup(std::u16string_view caption);

  const GridCell* Cell(int32_t row, int32_t column) const;
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  int32_t ColumnCount() const { return columns_; }
  const std::vector<std::u16string>& ColumnTitles() const { return titles_; }
  const std::vector<std::u16string>& Groups() const { return groups_; }
  bool HeaderMode() const { return header_; }
  bool DetailsMode() const { return details_; }
  bool PageMode() const { return page_; }
  std::vector<GridSection> Sections() const;

  // What a masked cell shows in place of its text.
  static std::u16string MaskedText(const GridCell& cell);
  // The text a cell shows: masked or as set.
  std::u16string DisplayText(int32_t row, int32_t column) const;

  // Shape: rows, columns, kinds, buttons, masks, groups, titles and modes.
  // Values: texts, colours and check values. A view rebuilds on a shape
  // change and refreshes values in place otherwise.
  uint64_t ShapeRevision() const { return shape_; }
  uint64_t ValueRevision() const { return values_; }

 private:
  GridCell* MutableCell(int32_t row, int32_t column);

  std::vector<GridRow> rows_;
  int32_t columns_ = 2;
  std::vector<std::u16string> titles_ = std::vector<std::u16string>(2);
  std::vector<std::u16string> groups_;
  bool header_ = false;
  bool details_ = false;
  bool page_ = false;
  uint64_t shape_ = 1;
  uint64_t values_ = 1;
};

}  // namespace qiro::qiroui
