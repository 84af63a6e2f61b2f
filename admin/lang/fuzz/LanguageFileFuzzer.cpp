// Language files are outside input: read one, load its strings and translate
// a menu and a dialog template with it.
#include <cstddef>
#include <cstdint>

#include "admin/lang/ModuleLanguage.h"
#include "common/doc/ConfigReader.h"

using namespace qiro;
using namespace qiro::mfc;

namespace {

// Built once and shared by the runs, so a run must work on the handle made from it and leave the
// template itself alone.
const MenuTemplate& FixtureMenu() {
  static const MenuTemplate menu{
      128,
      {
          MenuTemplateItem::Popup(u".",
                                  {MenuTemplateItem::Command(0xE100, u"&Открыть"), MenuTemplateItem::Separator()}),
          MenuTemplateItem::Popup(u"&Сервис", {MenuTemplateItem::Popup(u"Язык", {MenuTemplateItem::Command(1, u"a")})}),
      }};
  return menu;
}

const DialogTemplate& FixtureDialog() {
  static const DialogTemplate dialog = [] {
    DialogTemplate d;
    d.id = 100;
    d.caption = u"О программе";
    for (const char16_t* cls : {kStaticClass, kButtonClass, kComboBoxClass}) {
      DialogItem item;
      item.className = cls;
      item.text = u"Версия:";
      d.items.push_back(item);
      // The second copy of each control differs only in its id, so the same text is met both with
      // the default id and with 1010, which the init entries below also use.
      item.id = 1010;
      d.items.push_back(item);
    }
    return d;
  }();
  return dialog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigNodePtr doc = MakeConfigTree();
  LoadConfigTree(doc.get(), kConfigDetectEncoding, data, static_cast<uint32_t>(size));
  // The load result is ignored, so whatever tree came out is used. A missing module or section is
  // passed on as null.
  ConfigNode* module = doc->FindChild(kFindElements, u"module");
  admin::ModuleLanguage language;
  language.LoadStrings(module ? module->FindChild(kFindElements, u"string") : nullptr);
  // Sixteen ids with four equal hex digits, 0x0000 to 0xFFFF. The counter is 32 bits wide so that
  // it can pass 0xFFFF and end the loop.
  for (uint32_t id = 0; id < 0x10000; id += 0x1111) {
    if (const char16_t* text = language.Find(static_cast<uint16_t>(id))) (void)std::char_traits<char16_t>::length(text);
  }
  ConfigNode* menu = module ? module->FindChild(kFindElements, u"menu") : nullptr;
  HMENU source = MenuFromTemplate(FixtureMenu());
  // The translated menu is a separate one, destroyed on its own before its source.
  DestroyMenu(admin::TranslateMenu(source, menu, false));
  DestroyMenu(source);
  ConfigNode* dialog = module ? module->FindChild(kFindElements, u"dialog") : nullptr;
  DlgInit init = {DlgInitEntry::ComboString(1010, u"a"), DlgInitEntry{1010, 0x0401, "x"},
                  DlgInitEntry::ComboString(1010, u"b")};
  admin::BuildDialogTemplate(FixtureDialog(), &init, dialog, 1025);
  return 0;
}
