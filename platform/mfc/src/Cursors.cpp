/*
 * Hands out cursor and icon handles, which are pointers to IconData, and remembers the current
 * cursor. Loaded ones are cached by module and number and stay valid until the process ends; those
 * made from a picture belong to the caller and end with DestroyIcon. One lock guards the cache and
 * the current cursor. The wait cursor is passed on to a function installed from outside.
 */
#include "platform/mfc/Cursors.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qiro::mfc {

namespace {

std::mutex g_lock;
HCURSOR g_current = nullptr;

// Callers must hold g_lock. The map is never destroyed, so handles still work while other static
// objects are being torn down.
std::map<std::pair<HINSTANCE, UINT>, std::unique_ptr<IconData>>& Loaded() {
  static auto* loaded = new std::map<std::pair<HINSTANCE, UINT>, std::unique_ptr<IconData>>;
  return *loaded;
}

StockCursor StockOf(UINT id) {
  switch (id) {
    case IDC_ARROW: return StockCursor::Arrow;
    case IDC_WAIT: return StockCursor::Wait;
    case IDC_SIZENS: return StockCursor::SizeNS;
    case IDC_SIZEWE: return StockCursor::SizeWE;
    case IDC_HAND: return StockCursor::Hand;
    default: return StockCursor::None;
  }
}

}  // namespace

HCURSOR LoadCursorW(HINSTANCE module, UINT id) {
  std::lock_guard g(g_lock);
  // The lookup creates an empty slot, and a failed load leaves it empty, so a later call tries
  // again.
  auto& slot = Loaded()[{module, id}];
  if (slot) return slot.get();
  auto data = std::make_unique<IconData>();
  data->id = id;
  if (!module) {
    data->stock = StockOf(id);
    if (data->stock == StockCursor::None) return nullptr;
  } else {
    const ResourceSet* set = FindModuleResources(module);
    const CursorResource* c = set ? set->FindCursor(id) : nullptr;
    if (!c) return nullptr;
    data->stock = c->stock;
    // The handle points into the module's resources instead of copying the picture, so they must
    // outlive it. A stock cursor needs no picture.
    data->picture = c->stock == StockCursor::None ? &c->picture : nullptr;
    data->hotSpot = c->hotSpot;
  }
  slot = std::move(data);
  return slot.get();
}

HICON LoadIconW(HINSTANCE module, UINT id) {
  const ResourceSet* set = FindModuleResources(module);
  const IconResource* icon = set ? set->FindIcon(id) : nullptr;
  if (!icon || icon->sizes.empty()) return nullptr;
  std::lock_guard g(g_lock);
  // Icons and cursors share numbers in different tables: keep icons apart.
  auto& slot = Loaded()[{module, id | 0x80000000u}];
  if (!slot) {
    slot = std::make_unique<IconData>();
    slot->id = id;
    // The first size listed represents the icon.
    slot->picture = &icon->sizes.front();
  }
  return slot.get();
}

HICON CreateIconFromPicture(BitmapResource picture) {
  auto* icon = new IconData;
  icon->own = std::move(picture);
  icon->owned = true;
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  if (!icon) return FALSE;
  // Icons from LoadIconW are shared through the cache, so they are left alone and the call still
  // succeeds.
  if (icon->owned) delete icon;
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard g(g_lock);
  // The previous cursor is returned so that the caller can restore it.
  return std::exchange(g_current, cursor);
}

HCURSOR GetCursor() {
  std::lock_guard g(g_lock);
  return g_current;
}

namespace {
std::function<void(bool)>& WaitSink() {
  static auto* sink = new std::function<void(bool)>;
  return *sink;
}
}  // namespace

void SetWaitCursorSink(std::function<void(bool)> sink) { WaitSink() = std::move(sink); }
void BeginWaitCursor() {
  // Without an installed sink the call does nothing.
  if (WaitSink()) WaitSink()(true);
}
void EndWaitCursor() {
  if (WaitSink()) WaitSink()(false);
}

}  // namespace qiro::mfc
