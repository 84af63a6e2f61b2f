/*
 * Holds the contents of a grid as a rectangle of cells, with column titles, row groups and display
 * modes, and works out what is to be shown from them. Changes to text, colour or number advance
 * values_, while changes to size, titles, kinds, masking, groups or modes advance shape_. A setter
 * that refuses its arguments returns false and leaves both counters alone. Sections sorts the rows
 * under the announced groups, and DisplayText hides masked contents.
 */
#include "standins/gis/qiroui/GridModel.h"

#include <algorithm>

namespace qiro::qiroui {

bool GridModel::SetRowCount(int32_t rows) {
  if (rows < 0 || rows > kMaxRows) return false;
  rows_.resize(static_cast<size_t>(rows));
  // Rows just added have no cells yet. They must be widened here, because MutableCell checks a
  // column against columns_ and not against the row's own size.
  for (auto& row : rows_) row.cells.resize(static_cast<size_t>(columns_));
  ++shape_;
  return true;
}

bool GridModel::SetColumnCount(int32_t columns) {
  // At least one column is required, although zero rows are allowed.
  if (columns < 1 || columns > kMaxColumns) return false;
  columns_ = columns;
  // Narrowing drops cells for good: going from 4 columns to 2 and back to 4 gives default cells in
  // the last two.
  for (auto& row : rows_) row.cells.resize(static_cast<size_t>(columns));
  titles_.resize(static_cast<size_t>(columns));
  ++shape_;
  return true;
}

GridCell* GridModel::MutableCell(int32_t row, int32_t column) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= columns_) return nullptr;
  return &rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

const GridCell* GridModel::Cell(int32_t row, int32_t column) const {
  // The cast lets both versions share one bounds check; MutableCell changes nothing itself, and
  // the result is const again.
  return const_cast<GridModel*>(this)->MutableCell(row, column);
}

bool GridModel::SetCellText(int32_t row, int32_t column, std::u16string_view text) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->text = text;
  // Advances even when the new text equals the old one.
  ++values_;
  return true;
}

bool GridModel::SetColumnTitle(int32_t column, std::u16string_view title) {
  if (column < 0 || column >= columns_) return false;
  titles_[static_cast<size_t>(column)] = title;
  ++shape_;
  return true;
}

bool GridModel::SetCellColor(int32_t row, int32_t column, uint32_t color) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->color = color;
  ++values_;
  return true;
}

bool GridModel::SetCellKind(int32_t row, int32_t column, int32_t kind) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->kind = kind;
  ++shape_;
  return true;
}

bool GridModel::SetCellButton(int32_t row, int32_t column, bool button) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->button = button;
  ++shape_;
  return true;
}

bool GridModel::SetCellInt(int32_t row, int32_t column, int32_t value) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->value = value;
  ++values_;
  return true;
}

bool GridModel::SetCellMasked(int32_t row, int32_t column, bool masked) {
  GridCell* cell = MutableCell(row, column);
  if (!cell) return false;
  cell->masked = masked;
  ++shape_;
  return true;
}

bool GridModel::SetRowGroup(int32_t row, std::u16string_view caption) {
  if (row < 0 || row >= RowCount()) return false;
  // The caption need not be announced with AddGroup; Sections puts rows of unknown groups into the
  // first section.
  rows_[static_cast<size_t>(row)].group = caption;
  ++shape_;
  return true;
}

void GridModel::SetHeaderMode(bool on) {
  header_ = on;
  ++shape_;
}

void GridModel::SetDetailsMode(bool on) {
  details_ = on;
  ++shape_;
}

void GridModel::SetPageMode(bool on) {
  page_ = on;
  ++shape_;
}

void GridModel::BeginGroups() {
  // Clears the announced groups but not the captions stored in the rows, so rows fall back into
  // place once their group is added again.
  groups_.clear();
  ++shape_;
}

void GridModel::AddGroup(std::u16string_view caption) {
  // A repeated caption keeps its first position, which sets the order of the sections.
  if (std::find(groups_.begin(), groups_.end(), caption) == groups_.end()) groups_.emplace_back(caption);
  ++shape_;
}

// Section 0 has no caption and takes the rows without a known group. With groups A and B and rows
// grouped "", B, A and X, it gets rows 0 and 3, A gets row 2 and B gets row 1.
std::vector<GridSection> GridModel::Sections() const {
  std::vector<GridSection> sections(1 + groups_.size());
  for (size_t g = 0; g < groups_.size(); ++g) sections[g + 1].caption = groups_[g];
  for (int32_t r = 0; r < RowCount(); ++r) {
    const std::u16string& group = rows_[static_cast<size_t>(r)].group;
    // An empty group skips the search, so an announced group with an empty caption does not
    // collect the ungrouped rows.
    auto found = group.empty() ? groups_.end() : std::find(groups_.begin(), groups_.end(), group);
    size_t index = found == groups_.end() ? 0 : 1 + static_cast<size_t>(found - groups_.begin());
    sections[index].rows.push_back(r);
  }
  // Only this first section is dropped when empty; announced groups stay even without rows.
  if (sections[0].rows.empty()) sections.erase(sections.begin());
  return sections;
}

// Texts of 3 and of 20 characters both give eight bullets. An empty cell stays empty, so it
// remains visible that no value is set.
std::u16string GridModel::MaskedText(const GridCell& cell) {
  // The length is not shown either.
  return cell.text.empty() ? std::u16string() : std::u16string(8, u'\u2022');
}

std::u16string GridModel::DisplayText(int32_t row, int32_t column) const {
  const GridCell* cell = Cell(row, column);
  // A position outside the grid reads like an empty cell.
  if (!cell) return {};
  return cell->masked ? MaskedText(*cell) : cell->text;
}

}  // namespace qiro::qiroui
