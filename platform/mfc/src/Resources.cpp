/*
 * Keeps menus, dialogs, strings, pictures and other resources in ordinary maps instead of reading
 * them from a module's resource section. Each module handle has one ResourceSet in a process-wide
 * registry: ModuleResources creates the set on first use, while FindModuleResources only looks.
 * String lookups run from LoadStringW through FindResourceString to the set's own map. Find calls
 * return pointers into the stored data, so callers borrow and do not own.
 */
#include "platform/mfc/Resources.h"

#include <algorithm>
#include <mutex>

#include "platform/text/Text.h"
#include "platform/win32/Modules.h"

namespace qiro::mfc {

MenuTemplateItem MenuTemplateItem::Command(UINT id, std::u16string text, UINT flags) {
  return MenuTemplateItem{std::move(text), id, flags, {}};
}
MenuTemplateItem MenuTemplateItem::Separator() { return MenuTemplateItem{u"", 0, MF_SEPARATOR, {}}; }
MenuTemplateItem MenuTemplateItem::Popup(std::u16string text, std::vector<MenuTemplateItem> items) {
  return MenuTemplateItem{std::move(text), 0, MF_POPUP, std::move(items)};
}

bool DialogItem::IsClass(std::u16string_view name) const { return text::EqualsNoCase(className, name); }

const DialogItem* DialogTemplate::FindItem(int id) const {
  auto it = std::find_if(items.begin(), items.end(), [id](const DialogItem& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

DlgInitEntry DlgInitEntry::ComboString(WORD controlId, std::u16string_view text) {
  // The stored bytes are ANSI and include the closing zero; ComboText reverses this by stopping at
  // the first zero. Characters the ANSI code page lacks do not survive the round trip.
  std::string bytes = text::Utf16ToAnsi(text);
  bytes.push_back('\0');
  return DlgInitEntry{controlId, CB_ADDSTRING_DLGINIT, std::move(bytes)};
}

std::u16string DlgInitEntry::ComboText() const {
  std::string_view bytes = data;
  size_t end = bytes.find('\0');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  return text::AnsiToUtf16(bytes);
}

// Keeps the entries' order, which is the order in which the strings would be added to the combo
// box. Entries for other controls or with other messages are passed over.
std::vector<std::u16string> ComboStringsOf(const DlgInit& init, int controlId) {
  std::vector<std::u16string> out;
  for (const auto& e : init)
    if (e.message == CB_ADDSTRING_DLGINIT && int(e.controlId) == controlId) out.push_back(e.ComboText());
  return out;
}

// ---- ResourceSet ----------------------------------------------------------------

namespace {
template <class Map>
const typename Map::mapped_type* Lookup(const Map& map, UINT id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

void ResourceSet::AddString(UINT id, std::u16string t) { strings_[id] = std::move(t); }
// The id is read before the move takes place, since std::move is only a cast and the assignment
// runs last. Adding an id that is already present replaces the earlier entry; the other Add calls
// behave the same way.
void ResourceSet::AddMenu(MenuTemplate m) { menus_[m.id] = std::move(m); }
void ResourceSet::AddAccelerators(AcceleratorTable t) { accelerators_[t.id] = std::move(t); }
void ResourceSet::AddDialog(DialogTemplate d) { dialogs_[d.id] = std::move(d); }
void ResourceSet::AddDlgInit(UINT dialogId, DlgInit init) { dlgInits_[dialogId] = std::move(init); }
void ResourceSet::AddBitmap(BitmapResource b) { bitmaps_[b.id] = std::move(b); }
void ResourceSet::AddCursor(CursorResource c) { cursors_[c.id] = std::move(c); }
void ResourceSet::AddIcon(IconResource i) { icons_[i.id] = std::move(i); }

const std::u16string* ResourceSet::FindString(UINT id) const { return Lookup(strings_, id); }
const MenuTemplate* ResourceSet::FindMenu(UINT id) const { return Lookup(menus_, id); }
const AcceleratorTable* ResourceSet::FindAccelerators(UINT id) const { return Lookup(accelerators_, id); }
const DialogTemplate* ResourceSet::FindDialog(UINT id) const { return Lookup(dialogs_, id); }
const DlgInit* ResourceSet::FindDlgInit(UINT id) const { return Lookup(dlgInits_, id); }
const BitmapResource* ResourceSet::FindBitmap(UINT id) const { return Lookup(bitmaps_, id); }
const CursorResource* ResourceSet::FindCursor(UINT id) const { return Lookup(cursors_, id); }
const IconResource* ResourceSet::FindIcon(UINT id) const { return Lookup(icons_, id); }

// ---- registry ---------------------------------------------------------------------

namespace {

struct Registry {
  std::mutex lock;
  // Sets are held by pointer, so a reference handed out by ModuleResources stays good while other
  // modules are added.
  std::map<HINSTANCE, std::unique_ptr<ResourceSet>> modules;
};

Registry& TheRegistry() {
  // Never deleted, so code that runs during static destruction can still look up resources.
  static Registry* r = new Registry;  // lives until the process ends
  return *r;
}

// A null module means the program's own executable, so null and its real handle share one entry.
HINSTANCE Normalise(HINSTANCE module) { return module ? module : win32::GetModuleHandleW(nullptr); }

}  // namespace

ResourceSet& ModuleResources(HINSTANCE module) {
  Registry& r = TheRegistry();
  // The lock covers finding or creating the slot; it is released before the caller uses the set.
  std::lock_guard g(r.lock);
  auto& slot = r.modules[Normalise(module)];
  if (!slot) slot = std::make_unique<ResourceSet>();
  return *slot;
}

const ResourceSet* FindModuleResources(HINSTANCE module) {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  auto it = r.modules.find(Normalise(module));
  return it == r.modules.end() ? nullptr : it->second.get();
}

HINSTANCE AfxGetResourceHandle() { return win32::GetModuleHandleW(nullptr); }

HINSTANCE AfxGetInstanceHandle() { return win32::GetModuleHandleW(nullptr); }

const std::u16string* FindResourceString(HINSTANCE module, UINT id) {
  // A module without a set and a set without the id both give null.
  const ResourceSet* set = FindModuleResources(module);
  return set ? set->FindString(id) : nullptr;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  const std::u16string* found = FindResourceString(module, id);
  if (!found) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  if (!buffer || size <= 0) return 0;
  // One unit is kept for the closing zero: with size 4, a five-letter string is cut to three
  // letters and 3 is returned.
  size_t n = std::min(found->size(), size_t(size - 1));
  std::copy_n(found->data(), n, buffer);
  buffer[n] = 0;
  return int(n);
}

int ChoosePictureDpi(const BitmapResource& picture, int dpi) {
  if (dpi <= 96 || picture.png.empty()) return 96;
  // Takes the smallest picture that is at least as dense as the screen, else the densest one. With
  // pictures for 120 and 192, a dpi of 144 picks 192, and 240 picks 192 as well.
  auto atLeast = picture.png.lower_bound(dpi);
  return atLeast != picture.png.end() ? atLeast->first : picture.png.rbegin()->first;
}

// MulDiv rounds to the nearest integer: 7 at 144 dpi is 10.5 and becomes 11. At 96 dpi or below
// the value is unchanged.
int ScaleForDpi(int logical, int dpi) { return dpi > 96 ? MulDiv(logical, dpi, 96) : logical; }

}  // namespace qiro::mfc
