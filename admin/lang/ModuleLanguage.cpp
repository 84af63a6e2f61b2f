/*
 * Replaces a module's resource texts with those of its chosen language. GetModuleLanguage is the
 * centre: it makes one cached record per module handle, with the strings copied into a pool and
 * the other texts left as an element tree. String lookups go to the pool, while menus and dialogs
 * search the tree by id or by a key of the source text; what is not found keeps the module's own
 * text. Built dialogs are cached in the same record, so pointers to texts and templates hold only
 * until FreeLanguageData.
 */
#include "admin/lang/ModuleLanguage.h"

#include <cstring>
#include <map>

#include "admin/lang/TextKey.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {

namespace {

constexpr DWORD kLayoutRtl = 0x00400000;  // WS_EX_LAYOUTRTL
constexpr int kMenuTextMax = 256;

std::map<HINSTANCE, std::unique_ptr<ModuleLanguage>>& LanguageMap() {
  static std::map<HINSTANCE, std::unique_ptr<ModuleLanguage>> map;
  return map;
}

// wcstol base 16 of an id name after its '@'; 0 when there is no number.
uint32_t HexId(std::u16string_view name) {
  if (name.empty() || name.front() != u'@') return 0;
  name.remove_prefix(1);
  if (name.size() > 2 && name[0] == u'0' && (name[1] == u'x' || name[1] == u'X')) name.remove_prefix(2);
  uint32_t value = 0;
  for (char16_t c : name) {
    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
    // Like wcstol, keeps what was read before the first other character: "@0x1Fz" gives 0x1F.
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

// The value of a child attribute or element of that name; null when absent.
const char16_t* ChildValue(const ConfigNode* parent, const char16_t* name) {
  const ConfigNode* node = parent ? parent->FindChild(kFindAny, name) : nullptr;
  return node ? node->GetValue() : nullptr;
}

// A child value that is present and not empty.
const char16_t* NonEmptyChildValue(const ConfigNode* parent, const char16_t* name) {
  const char16_t* value = ChildValue(parent, name);
  return value && *value ? value : nullptr;
}

// The first element named `name` whose text is `text`.
ConfigNode* ElementWithText(const ConfigNode* parent, const char16_t* name, std::u16string_view text) {
  if (!parent) return nullptr;
  for (ConfigNode* node = parent->firstChild; node; node = node->nextSibling)
    if (node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), name) &&
        text::EqualsNoCase(node->GetValue(), text))
      return node;
  return nullptr;
}

std::u16string ResourceName(UINT id) { return u"#" + text::Utf8ToUtf16(std::to_string(id)); }

// The key of a popup: "." and numbers of up to 3 characters stand for
// themselves, every other text is keyed by its checksum.
std::u16string PopupKey(std::u16string_view text) {
  bool number = !text.empty() && text.size() <= 3;
  for (char16_t c : text) number = number && c >= u'0' && c <= u'9';
  if (text == u"." || number) return std::u16string(text);
  return TextKey(text);
}

// The own string of a module's resources, or null.
const std::u16string* OwnString(HINSTANCE module, UINT id) { return mfc::FindResourceString(module, id); }

mfc::CString TextOf(UINT id) {
  // The null module means the current resource module, the same one whose own string is looked up
  // next.
  if (const char16_t* translated = GetTranslatedString(id, nullptr)) return mfc::CString(translated);
  const std::u16string* own = OwnString(mfc::AfxGetResourceHandle(), id);
  return own ? mfc::CString(*own) : mfc::CString();
}

}  // namespace

void ModuleLanguage::LoadStrings(const ConfigNode* stringElement) {
  if (!stringElement) return;
  for (const ConfigNode* node = stringElement->firstChild; node; node = node->nextSibling) {
    if (node->kind != kConfigAttribute) continue;
    // Only the low 16 bits count, so "@1001F" sets id 0x1F.
    uint16_t id = static_cast<uint16_t>(HexId(node->GetName()) & 0xFFFF);
    if (id == 0) continue;
    uint64_t offset = pool.ContentSize();
    std::u16string_view value = node->GetValue();
    // The id is set only once both the text and its two-byte terminator are in the pool, so a
    // failed append never leaves an id pointing at an unfinished text. For a repeated id the
    // earlier text stays in the pool, but nothing refers to it.
    if (offset > INT32_MAX || !pool.AppendText(value.substr(0, value.find(u'\0'))) || !pool.Append(nullptr, 2))
      continue;
    strings.Set(id, static_cast<int32_t>(offset));
  }
}

const char16_t* ModuleLanguage::Find(uint16_t id) const {
  int32_t offset = strings.Get(id);
  // Offsets are never negative, so this catches just kNone. An offset of 0 is valid: it is the
  // first text.
  if (offset < 0) return nullptr;
  // The pool keeps each text with its terminator, UTF-16LE on this machine.
  return reinterpret_cast<const char16_t*>(pool.data + offset);
}

LanguageSources& ModuleLanguageSources() {
  static LanguageSources sources;
  return sources;
}

ModuleLanguage& GetModuleLanguage(HINSTANCE module) {
  if (!module) module = mfc::AfxGetResourceHandle();
  auto& slot = LanguageMap()[module];
  if (slot) return *slot;
  // The record is stored before the choice is made, so a module without a path or a translation is
  // remembered too, with the Russian defaults, and the files are not searched again on later
  // calls.
  slot = std::make_unique<ModuleLanguage>();
  ModuleLanguage& language = *slot;
  language.module = module;
  std::u16string path = win32::GetModuleFileNameW(module);
  if (path.empty()) return language;
  // The module whose path equals that of the running program is the program itself and reads the
  // registry key without a subkey.
  bool program = win32::GetModuleFileNameW(nullptr) == path;
  ChosenLanguage chosen = ChooseLanguage(path, program, ModuleLanguageSources());
  language.code = chosen.code;
  language.lcid = chosen.lcid;
  language.charset = chosen.charset;
  language.moduleElement = std::move(chosen.module);
  if (ConfigNode* strings =
          language.moduleElement ? language.moduleElement->FindChild(kFindElements, u"string") : nullptr) {
    language.LoadStrings(strings);
    // The texts now live in the pool, so the element is no longer needed. It must be detached
    // before its release, or the tree would keep a link to a freed node.
    language.moduleElement->RemoveChild(strings);
    strings->Release();
  }
  return language;
}

// Ends the life of what was handed out before: ModuleLanguage references, translated texts, and
// templates that dialogs still point to. A later lookup chooses the language anew.
void FreeLanguageData() { LanguageMap().clear(); }

const char16_t* GetTranslatedString(UINT id, HINSTANCE module) {
  // The table has 16-bit keys; without this test the cast would turn 0x10005 into 5 and find
  // another string.
  if (id > 0xFFFF) return nullptr;
  return GetModuleLanguage(module).Find(static_cast<uint16_t>(id));
}

int LoadStringEx(HINSTANCE module, UINT id, char16_t* buffer, int bufferLength) {
  if (const char16_t* translated = GetTranslatedString(id, module)) {
    if (buffer && bufferLength > 0) {
      // Leaves room for the terminator: a buffer of 4 gets "Hel" from "Hello". With no buffer
      // nothing is copied, but the answer is still 1.
      size_t n = std::min(std::char_traits<char16_t>::length(translated), static_cast<size_t>(bufferLength - 1));
      std::copy_n(translated, n, buffer);
      buffer[n] = u'\0';
    }
    return 1;
  }
  return mfc::LoadStringW(module ? module : mfc::AfxGetResourceHandle(), id, buffer, bufferLength);
}

mfc::CString LoadStringText(HINSTANCE module, UINT id) {
  if (const char16_t* translated = GetTranslatedString(id, module)) return mfc::CString(translated);
  const std::u16string* own = OwnString(module ? module : mfc::AfxGetResourceHandle(), id);
  return own ? mfc::CString(*own) : mfc::CString();
}

mfc::CString FormatStringId(UINT id, std::u16string_view arg1) {
  mfc::CString args[] = {mfc::CString(arg1)};
  return mfc::AfxFormatStrings(TextOf(id), args, 1);
}

mfc::CString FormatStringId2(UINT id, std::u16string_view arg1, std::u16string_view arg2) {
  mfc::CString args[] = {mfc::CString(arg1), mfc::CString(arg2)};
  return mfc::AfxFormatStrings(TextOf(id), args, 2);
}

int MessageBoxStringId(UINT id, std::u16string_view arg1, UINT type) {
  return mfc::AfxMessageBox(FormatStringId(id, arg1), type);
}

// ---- menus -------------------------------------------------------------------

mfc::HMENU TranslateMenu(mfc::HMENU source, const ConfigNode* element, bool popup) {
  mfc::HMENU target = popup ? mfc::CreatePopupMenu() : mfc::CreateMenu();
  int count = mfc::GetMenuItemCount(source);
  for (int pos = 0; pos < count; ++pos) {
    const mfc::MenuEntry* entry = mfc::GetMenuEntry(source, static_cast<UINT>(pos), mfc::MF_BYPOSITION);
    if (!entry) continue;
    // Cut to 255 characters before the key is made, so the key of a longer popup text covers only
    // this part.
    std::u16string text = entry->text.substr(0, kMenuTextMax - 1);
    if (entry->flags & mfc::MF_POPUP) {
      // A popup is found by the key of its source text, other items by their id. When no element
      // matches, sub is null and the whole submenu is copied untranslated.
      const ConfigNode* sub = ElementWithText(element, u"menu", PopupKey(text));
      if (const char16_t* caption = sub ? ChildValue(sub, u"caption") : nullptr) text = caption;
      mfc::HMENU items = TranslateMenu(entry->sub, sub, true);
      // For a popup, the id argument carries the handle of the new submenu.
      mfc::AppendMenuW(target, entry->flags, reinterpret_cast<UINT_PTR>(items), text.c_str());
      continue;
    }
    if (!(entry->flags & mfc::MF_SEPARATOR) && entry->id != 0) {
      if (const char16_t* translated = ChildValue(element, TextKeyName(entry->id).c_str())) text = translated;
    }
    mfc::AppendMenuW(target, entry->flags, entry->id, text.c_str());
  }
  return target;
}

mfc::HMENU LoadMenuEx(HINSTANCE module, UINT id) {
  if (!module) module = mfc::AfxGetResourceHandle();
  mfc::HMENU menu = mfc::LoadMenuW(module, id);
  if (!menu) return nullptr;
  // Resource ids are written with "#" in the strings file, so menu 128 is the "menu" element with
  // the text "#128".
  const ConfigNode* element = ElementWithText(GetModuleLanguage(module).moduleElement.get(), u"menu", ResourceName(id));
  if (!element) return menu;
  mfc::HMENU translated = TranslateMenu(menu, element, false);
  // TranslateMenu builds new submenus instead of sharing those of the source, so the source can go
  // while the copy stays whole.
  mfc::DestroyMenu(menu);
  return translated;
}

// ---- dialogs -----------------------------------------------------------------

const ConfigNode* FindTextElement(const ConfigNode* parent, const char16_t* name, std::u16string_view text) {
  if (!parent) return nullptr;
  auto find = [&](std::u16string_view key) -> const ConfigNode* {
    for (const ConfigNode* node = parent->firstChild; node; node = node->nextSibling)
      if (node->kind == kConfigElement && (!name || text::EqualsNoCase(node->GetName(), name)) &&
          text::EqualsNoCase(node->GetValue(), key))
        return node;
    return nullptr;
  };
  if (const ConfigNode* found = find(TextKey(text))) return found;
  // "Name:" is first looked up with its colon, then as "Name", so an entry made without the colon
  // also serves the label that has one.
  if (!text.empty() && text.back() == u':') return find(TextKey(text.substr(0, text.size() - 1)));
  return nullptr;
}

namespace {

// The element giving the title of one control, or null.
const ConfigNode* ItemElement(const ConfigNode* dialog, const mfc::DialogItem& item) {
  // -1 and 0xFFFF are the 32-bit and 16-bit forms of the id that unnumbered controls share. It
  // can't tell them apart, so labels and group boxes are found by their source text instead.
  if (item.id == -1 || item.id == 0xFFFF) {
    if (item.text.empty()) return nullptr;
    if (item.IsClass(mfc::kStaticClass)) return FindTextElement(dialog, u"label", item.text);
    if (item.IsClass(mfc::kButtonClass)) return FindTextElement(dialog, u"group", item.text);
    return nullptr;
  }
  return ElementWithText(dialog, u"id", text::Utf8ToUtf16(std::to_string(item.id)));
}

// The pieces of a "strings" value: one per line feed, none for a trailing
// one.
std::vector<std::u16string_view> SplitLines(std::u16string_view value) {
  std::vector<std::u16string_view> pieces;
  // "A\n\nB" gives three pieces, the middle one empty; "A\n" gives one, and an empty value none.
  // The pieces are views into the value and must not outlive it.
  while (!value.empty()) {
    size_t end = value.find(u'\n');
    pieces.push_back(value.substr(0, end));
    if (end == std::u16string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace

mfc::DlgInit TranslateDlgInit(const mfc::DlgInit& init, const ConfigNode* element) {
  mfc::DlgInit result;
  std::vector<WORD> replaced;
  for (const mfc::DlgInitEntry& entry : init) {
    // Control id 0 marks the end of the list.
    if (entry.controlId == 0) break;
    if (entry.message != mfc::CB_ADDSTRING_DLGINIT) {
      result.push_back(entry);
      continue;
    }
    const ConfigNode* control = ElementWithText(element, u"id", text::Utf8ToUtf16(std::to_string(entry.controlId)));
    const char16_t* strings = ChildValue(control, u"strings");
    // Without "strings" the original entries stay. A "strings" value that is present but empty
    // yields no pieces and so empties the list.
    if (!strings) {
      result.push_back(entry);
      continue;
    }
    // The translated list takes the place of the control's first entry and its later ones are
    // dropped: three original entries with "A\nB" become two.
    if (std::find(replaced.begin(), replaced.end(), entry.controlId) != replaced.end()) continue;
    replaced.push_back(entry.controlId);
    for (std::u16string_view piece : SplitLines(strings))
      result.push_back(mfc::DlgInitEntry::ComboString(entry.controlId, piece));
  }
  return result;
}

std::unique_ptr<TranslatedDialog> BuildDialogTemplate(const mfc::DialogTemplate& dialog, const mfc::DlgInit* init,
                                                      ConfigNode* element, int32_t lcid) {
  auto built = std::make_unique<TranslatedDialog>();
  // Works on a copy, so the module's own template stays unchanged.
  built->dialog = dialog;
  if (element) element->SetAttributeInt(u"lcid", lcid);
  if (const char16_t* caption = NonEmptyChildValue(element, u"caption")) built->dialog.caption = caption;
  // The low ten bits of an LCID are its primary language: 1025 gives 1 (Arabic), 1037 gives 13
  // (Hebrew) and 1065 gives 41 (Persian), which are written right to left. Russian, 1049, gives
  // 25. The style is set for extended templates only.
  int primary = lcid & 0x3FF;
  if (dialog.extended && (primary == 1 || primary == 13 || primary == 41)) built->dialog.exStyle |= kLayoutRtl;
  for (mfc::DialogItem& item : built->dialog.items) {
    // A title given as a resource number, not as text, is left alone.
    if (item.titleOrdinal) continue;
    if (const char16_t* caption = NonEmptyChildValue(ItemElement(element, item), u"caption")) item.text = caption;
  }
  if (init) {
    built->init = TranslateDlgInit(*init, element);
    // Tells a dialog without init data from one whose translated data is empty.
    built->hasInit = true;
  }
  return built;
}

const TranslatedDialog* GetDialogTemplate(HINSTANCE module, UINT id) {
  if (!module) module = mfc::AfxGetResourceHandle();
  ModuleLanguage& language = GetModuleLanguage(module);
  if (!language.moduleElement || id == 0 || id > 0xFFFF) return nullptr;
  int32_t index = language.dialogs.Get(static_cast<uint16_t>(id));
  if (index >= 0) return language.templates[static_cast<size_t>(index)].get();
  const mfc::ResourceSet* resources = mfc::FindModuleResources(module);
  const mfc::DialogTemplate* dialog = resources ? resources->FindDialog(id) : nullptr;
  ConfigNode* element = ElementWithText(language.moduleElement.get(), u"dialog", ResourceName(id));
  // A miss is not cached, so the tree is searched again at the next call.
  if (!dialog || !element) return nullptr;
  // The templates are held by pointer so that their addresses stay the same when the vector grows;
  // dialogs keep those addresses.
  language.templates.push_back(BuildDialogTemplate(*dialog, resources->FindDlgInit(id), element, language.lcid));
  language.dialogs.Set(static_cast<uint16_t>(id), static_cast<int32_t>(language.templates.size() - 1));
  return language.templates.back().get();
}

}  // namespace qiro::admin

namespace qiro::admin {

void TranslateDialogTemplate(mfc::CDialog& dialog) {
  const TranslatedDialog* translated = GetDialogTemplate(nullptr, dialog.m_nTemplateId);
  if (!translated) return;
  // With the id cleared, the dialog is built from the template in memory. A second call then does
  // nothing, because GetDialogTemplate returns null for id 0.
  dialog.m_nTemplateId = 0;
  dialog.m_lpDialogTemplate = &translated->dialog;
  dialog.m_lpDialogInit = translated->hasInit ? &translated->init : nullptr;
}

void TranslateDialogTemplate(mfc::CPropertyPage& page) {
  // The cast picks the CDialog overload; without it this function would call itself without end.
  TranslateDialogTemplate(static_cast<mfc::CDialog&>(page));
  if (!page.m_lpDialogTemplate) return;
  // The flags make the property sheet read pResource as a template in memory and show the title
  // given here instead of its own default.
  page.m_psp.dwFlags |= mfc::PSP_DLGINDIRECT | mfc::PSP_USETITLE;
  page.m_psp.pResource = page.m_lpDialogTemplate;
  page.m_psp.title = page.m_lpDialogTemplate->caption;
}

}  // namespace qiro::admin
