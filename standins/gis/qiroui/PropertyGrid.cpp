/*
 * Carries calls on the grid object into a GridModel and carries user actions back out as
 * notifications. Setters pass the model's answer through Done, which turns a refusal into
 * E_INVALIDARG and otherwise tells the window to catch up. User actions check the cell first,
 * change the model, then send notices through Notify, to the window or, without one, to the sink.
 * A notice runs parent code that may change or release the grid, so these actions hold a reference
 * to the object. Open drop-down lists form a per-thread chain that DropListOf searches.
 */
#include "standins/gis/qiroui/PropertyGrid.h"

#include "standins/gis/qiroui/GridWindow.h"

#include "platform/com/Memory.h"

namespace qiro::qiroui {

namespace {

std::u16string_view View(BSTR text) { return com::BstrView(text); }

// One link of the chain; `outer` is the list that was already open on this thread, null for the
// outermost.
struct OpenDropList {
  gis::UiWindowHandle handle{};
  DropList* list = nullptr;
  const OpenDropList* outer = nullptr;
};
// Drop-downs open one inside another only through nested notifications, so
// each lives on the stack of the call that opened it. A plain pointer: a
// thread-local with a destructor would keep the library from unloading.
thread_local const OpenDropList* innermostList = nullptr;

}  // namespace

// Searches from the innermost list outwards: with B opened inside A, it tries B, then A. The
// result points into the stack frame of OpenList, so it must not be kept after the notification.
DropList* DropListOf(gis::UiWindowHandle handle) {
  for (const OpenDropList* open = innermostList; open; open = open->outer)
    if (open->handle == handle) return open->list;
  return nullptr;
}

// The window is told of each accepted call, even if the new value equals the old one.
HRESULT PropertyGrid::Done(bool ok) {
  if (!ok) return E_INVALIDARG;
  if (window_) window_->ModelChanged();
  return S_OK;
}

HRESULT PropertyGrid::raw_SetRowCount(LONG rows) { return Done(model_.SetRowCount(rows)); }
HRESULT PropertyGrid::raw_SetColumnCount(LONG columns) { return Done(model_.SetColumnCount(columns)); }
HRESULT PropertyGrid::raw_SetCellText(LONG row, LONG column, BSTR text) {
  return Done(model_.SetCellText(row, column, View(text)));
}

HRESULT PropertyGrid::raw_GetCellText(LONG row, LONG column, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  const GridCell* cell = model_.Cell(row, column);
  if (!cell) return E_INVALIDARG;
  *text = com::AllocBstr(cell->text);
  // A null BSTR stands for an empty string, so null is an error only when the cell has text. The
  // caller frees the string.
  return *text || cell->text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT PropertyGrid::raw_SetHeaderMode(VARIANT_BOOL on) {
  // VARIANT_TRUE is -1, so any value other than VARIANT_FALSE counts as on.
  model_.SetHeaderMode(on != VARIANT_FALSE);
  return Done(true);
}

HRESULT PropertyGrid::raw_SetColumnTitle(LONG column, BSTR title) {
  return Done(model_.SetColumnTitle(column, View(title)));
}

HRESULT PropertyGrid::raw_SetCellColor(LONG row, LONG column, gis::UiColor color) {
  return Done(model_.SetCellColor(row, column, color));
}

HRESULT PropertyGrid::raw_SetCellKind(LONG row, LONG column, LONG kind) {
  return Done(model_.SetCellKind(row, column, kind));
}

HRESULT PropertyGrid::raw_SetCellButton(LONG row, LONG column, LONG button) {
  return Done(model_.SetCellButton(row, column, button != 0));
}

HRESULT PropertyGrid::raw_SetDetailsMode(VARIANT_BOOL on) {
  model_.SetDetailsMode(on != VARIANT_FALSE);
  return Done(true);
}

HRESULT PropertyGrid::raw_SetRowGroup(LONG row, BSTR caption) { return Done(model_.SetRowGroup(row, View(caption))); }

HRESULT PropertyGrid::raw_BeginGroups(LONG) {
  model_.BeginGroups();
  return Done(true);
}

HRESULT PropertyGrid::raw_AddGroup(BSTR caption) {
  model_.AddGroup(View(caption));
  return Done(true);
}

HRESULT PropertyGrid::raw_SetPageMode(VARIANT_BOOL on) {
  model_.SetPageMode(on != VARIANT_FALSE);
  return Done(true);
}

HRESULT PropertyGrid::raw_SetCellInt(LONG row, LONG column, LONG value) {
  return Done(model_.SetCellInt(row, column, value));
}

HRESULT PropertyGrid::raw_GetCellInt(LONG row, LONG column, LONG* value) {
  if (!value) return E_POINTER;
  const GridCell* cell = model_.Cell(row, column);
  // Here `*value` keeps its old content when the cell does not exist, unlike the text getter,
  // which clears its result first.
  if (!cell) return E_INVALIDARG;
  *value = cell->value;
  return S_OK;
}

HRESULT PropertyGrid::raw_SetCellMasked(LONG row, LONG column, VARIANT_BOOL masked) {
  return Done(model_.SetCellMasked(row, column, masked != VARIANT_FALSE));
}

// Without a window every edit is taken at once: nothing is pending.
HRESULT PropertyGrid::raw_CommitEdit() {
  com::ComPtr<PropertyGrid> self(this);
  if (window_) window_->CommitEdit();
  return S_OK;
}

gis::UiWindowHandle PropertyGrid::Create(DWORD style, const gis::UiRect* rect, gis::UiWindowHandle parent, UINT id) {
  // One window at a time: a second call returns an empty handle and leaves the first window and
  // its id unchanged.
  if (window_) return {};
  id_ = id;
  window_ = GridWindow::Make(*this, style, rect ? *rect : gis::UiRect{}, parent, id);
  return window_ ? window_->Handle() : gis::UiWindowHandle{};
}

void PropertyGrid::WindowDestroyed() { window_ = nullptr; }

// The window takes precedence over the sink; with neither, the notification is dropped. The id
// stays that of the last Create even after the window is gone.
void PropertyGrid::Notify(int32_t code, int32_t row, int32_t column, gis::UiWindowHandle list) {
  GridNotifyInfo info;
  info.hdr.hwndFrom = window_ ? window_->Handle() : gis::UiWindowHandle{};
  info.hdr.idFrom = id_;
  info.hdr.code = static_cast<UINT>(code);
  info.row = row;
  info.column = column;
  info.list = list;
  if (window_)
    window_->Deliver(info);
  else if (sink_)
    sink_(info);
}

// A parent that rebuilt the grid on ValueChanged gets no EndEdit for a row
// that no longer is what was edited.
void PropertyGrid::ChangeNotices(int32_t row, int32_t column) {
  // Read before the notice, because the handler runs inside Notify and a later reading would
  // already include its changes.
  uint64_t shape = model_.ShapeRevision();
  Notify(GridNotifyValueChanged, row, column);
  if (model_.ShapeRevision() == shape) Notify(GridNotifyEndEdit, row, column);
}

// The parent may refill or release the grid inside any notification: the
// object keeps itself alive and looks the cell up again afterwards.
bool PropertyGrid::UserEdit(int32_t row, int32_t column, std::u16string_view text) {
  com::ComPtr<PropertyGrid> self(this);
  const GridCell* cell = model_.Cell(row, column);
  if (!cell || (cell->kind != kCellEdit && cell->kind != kCellPath)) return false;
  // An unchanged text is accepted without notices: true means that the cell takes edits, not that
  // it changed.
  if (cell->text == text) return true;
  Done(model_.SetCellText(row, column, text));
  ChangeNotices(row, column);
  return true;
}

std::optional<std::vector<std::u16string>> PropertyGrid::OpenList(int32_t row, int32_t column) {
  com::ComPtr<PropertyGrid> self(this);
  const GridCell* cell = model_.Cell(row, column);
  if (!cell || cell->kind != kCellList) return std::nullopt;
  DropList list;
  // Without a window the parent (a test) fills a list window of its own.
  std::unique_ptr<DropListWindow> standalone;
  // The standalone window belongs to this scope, so its handle outlives the notification.
  gis::UiWindowHandle handle =
      window_ ? window_->ListHandle(list) : (standalone = std::make_unique<DropListWindow>()).get();
  const OpenDropList open{handle, &list, innermostList};
  innermostList = &open;
  // The chain points at a local variable here, so it must be put back on an exception too, or it
  // would dangle.
  try {
    Notify(GridNotifyDropDown, row, column, handle);
  } catch (...) {
    innermostList = open.outer;
    throw;
  }
  innermostList = open.outer;
  // An empty vector means that the parent offered nothing; nullopt means that this is no list
  // cell.
  return std::move(list.entries);
}

bool PropertyGrid::ChooseEntry(int32_t row, int32_t column, std::u16string_view entry) {
  com::ComPtr<PropertyGrid> self(this);
  // Looked up anew, since the DropDown handler may have changed the grid after the list opened.
  const GridCell* cell = model_.Cell(row, column);
  if (!cell || cell->kind != kCellList) return false;
  if (cell->text == entry) return true;
  Done(model_.SetCellText(row, column, entry));
  ChangeNotices(row, column);
  return true;
}

bool PropertyGrid::UserChoose(int32_t row, int32_t column,
                              const std::function<int(const std::vector<std::u16string>&)>& pick) {
  com::ComPtr<PropertyGrid> self(this);
  std::optional<std::vector<std::u16string>> entries = OpenList(row, column);
  if (!entries) return false;
  int chosen = pick ? pick(*entries) : -1;
  // With three entries, 0 to 2 are valid; -1 or 3 ends here with no change, although DropDown was
  // already sent.
  if (chosen < 0 || static_cast<size_t>(chosen) >= entries->size()) return false;
  return ChooseEntry(row, column, (*entries)[static_cast<size_t>(chosen)]);
}

bool PropertyGrid::UserToggle(int32_t row, int32_t column) {
  com::ComPtr<PropertyGrid> self(this);
  const GridCell* cell = model_.Cell(row, column);
  if (!cell || cell->kind != kCellCheck) return false;
  // Any nonzero value counts as checked: 5 becomes 0, and 0 becomes 1.
  Done(model_.SetCellInt(row, column, cell->value ? 0 : 1));
  ChangeNotices(row, column);
  return true;
}

bool PropertyGrid::UserPress(int32_t row, int32_t column) {
  com::ComPtr<PropertyGrid> self(this);
  const GridCell* cell = model_.Cell(row, column);
  if (!cell || !cell->button) return false;
  // A copy, because the handler may overwrite or remove the cell. If it turns "a" into "b", the
  // change notices follow; if the text stays or the cell is gone, none do.
  std::u16string before = cell->text;
  Notify(GridNotifyButton, row, column);
  cell = model_.Cell(row, column);
  if (cell && cell->text != before) ChangeNotices(row, column);
  return true;
}

}  // namespace qiro::qiroui
