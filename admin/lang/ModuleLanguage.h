// Run-time translation of a module's own (Russian) resources from the
// language file chosen for it: strings, menus, dialog templates and their
// combo-box lists. Without a translation everything comes from the module's
// resources unchanged. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/lang/LangTable.h"
#include "admin/lang/LanguageChoice.h"
#include "common/doc/ByteBuffer.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

using mfc::DWORD;
using mfc::HINSTANCE;
using mfc::UINT;
using mfc::UINT_PTR;
using mfc::WORD;

// A translated dialog: its template and dialog-init data, built once.
struct TranslatedDialog {
  mfc::DialogTemplate dialog;
  mfc::DlgInit init;
  bool hasInit = false;
};

struct ModuleLanguage {
  HINSTANCE module = nullptr;
  ConfigNodePtr moduleElement;  // null without texts
  std::u16string code;          // empty: none
  int32_t lcid = kRussianLcid;
  int32_t charset = kRussianCharset;
  LangTable strings;  // id -> byte offset in the pool
  ByteBuffer pool;    // the texts, each with its terminator
  LangTable dialogs;  // dialog id -> index in `templates`
  std::vector<std::unique_ptr<TranslatedDialog>> templates;

  // Reads the "string" element (attributes "@<hex id>") into the trie and
  // the pool; ids whose low 16 bits are 0 are ignored, a repeated id
  // replaces the earlier one.
  void LoadStrings(const ConfigNode* stringElement);
  const char16_t* Find(uint16_t id) const;
};

// The sources of the language choice (the application sets the profile).
LanguageSources& ModuleLanguageSources();

// The language of `module` (null: the current resource module), chosen at
// first use and kept until FreeLanguageData.
ModuleLanguage& GetModuleLanguage(HINSTANCE module);
// Frees every module's language data (at exit).
void FreeLanguageData();

const char16_t* GetTranslatedString(UINT id, HINSTANCE module);
// 1 with the translated text (cut to the buffer), else what loading the
// module's own string gives (its length, 0 when absent).
int LoadStringEx(HINSTANCE module, UINT id, char16_t* buffer, int bufferLength);
// The translated or own text of `id`, as a string.
mfc::CString LoadStringText(HINSTANCE module, UINT id);
// The text of `id` with "%1" (and "%2") replaced.
mfc::CString FormatStringId(UINT id, std::u16string_view arg1);
mfc::CString FormatStringId2(UINT id, std::u16string_view arg1, std::u16string_view arg2);

// The class library's message box with the text of `id` and its "%1"
// replaced; its answer.
int MessageBoxStringId(UINT id, std::u16string_view arg1, UINT type);

// The menu `id` of `module`, translated when the strings file has it.
mfc::HMENU LoadMenuEx(HINSTANCE module, UINT id);
// A new menu with the items of `source`, translated by `element` (a "menu"
// element; null copies untranslated).
mfc::HMENU TranslateMenu(mfc::HMENU source, const ConfigNode* element, bool popup);

// The element among `parent`'s children named `name` (null: any) whose text
// is the key of `text`; when none and `text` ends with ':', the key of the
// text without it.
const ConfigNode* FindTextElement(const ConfigNode* parent, const char16_t* name, std::u16string_view text);

// The translated dialog `id` of `module`, built at first use; null when the
// strings file has no "dialog" element for it (the resource is used).
const TranslatedDialog* GetDialogTemplate(HINSTANCE module, UINT id);
// Makes a dialog (before it is created) use its translated template, when
// there is one; a property page also gets the template's caption as title.
void TranslateDialogTemplate(mfc::CDialog& dialog);
void TranslateDialogTemplate(mfc::CPropertyPage& page);
// Builds the translation of `dialog` by its "dialog" element, for `lcid`.
std::unique_ptr<TranslatedDialog> BuildDialogTemplate(const mfc::DialogTemplate& dialog, const mfc::DlgInit* init,
                                                      ConfigNode* element, int32_t lcid);
// Dialog-init data with the combo-box lists of `element`'s "id" elements.
mfc::DlgInit TranslateDlgInit(const mfc::DlgInit& init, const ConfigNode* element);

}  // namespace qiro::admin
