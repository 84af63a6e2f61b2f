// Strings, menus and dialog templates of the program translated by its
// English language file.
#include <gtest/gtest.h>

#include "admin/lang/ModuleLanguage.h"
#include "admin/lang/tests/LangFixture.h"
#include "platform/mfc/Modal.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// The English strings file of the fixture program. Keys of untranslated
// texts: "&Сервис" @F6D5, "Язык" @3A00, "Версия" @AE3C, "Имя сервера" @DD26,
// "Параметры" @7F79.
constexpr char kEnglish[] = R"(# English
<module QiroOPCAdmin>
<string>
@E000: QiroOPC Administrator
@0001: first
@0001: one
@1234: four levels
@10000: ignored
@0101: Server %1 is not in %2
</string>
<menu #128>
<menu .>
caption: &File
@E100: &Open
@E101: E&xit
</menu>
<menu 2>
caption: &View
</menu>
<menu @F6D5>
caption: &Tools
<menu @3A00>
caption: Language
@8001: English
</menu>
</menu>
</menu>
<dialog #100>
caption: About QiroOPC Administrator
<label @AE3C>
caption: Version
</label>
<label @DD26>
caption: Server name:
</label>
<group @7F79>
caption: Settings
</group>
<id 1001>
caption: Close
</id>
<id 1010>
strings: "one\ntwo\nthree"
</id>
<id 1011>
strings: ""
</id>
<id 1012>
strings: "first\nsecond\n"
</id>
<id 1024>
strings: "z1\nz2"
</id>
</dialog>
</module>
)";

// Id -1 marks a control without an id of its own, which the language file can name only by the key
// of its text.
DialogItem Item(const char16_t* cls, int id, std::u16string text) {
  DialogItem item;
  item.className = cls;
  item.id = id;
  item.text = std::move(text);
  return item;
}

// SetUp fills the program's resources with Russian texts and writes the English file beside them.
// The language is read at the first use, not in SetUp, so a test may still change or remove files
// before its first call.
class ModuleLanguageTest : public test::LangFolder {
 protected:
  void SetUp() override {
    LangFolder::SetUp();
    win32::test::SetProgramPath(ProgramPath());
    // Drops the language an earlier test loaded, which belonged to a folder that is gone by now.
    FreeLanguageData();
    ResourceSet& res = ModuleResources(nullptr);
    res.AddString(0xE000, u"Администратор QiroOPC");
    res.AddString(0x0001, u"один");
    res.AddString(0x0002, u"два");
    res.AddString(0x0101, u"Сервер %1 не найден в %2");
    // The first two popups are found in the file by their literal captions "." and "2", the third
    // and its inner popup by checksum. Commands 0xE200 and 0x8002 are left out of the file, so
    // they must keep their Russian texts.
    res.AddMenu(MenuTemplate{
        128,
        {
            MenuTemplateItem::Popup(u".",
                                    {MenuTemplateItem::Command(0xE100, u"&Открыть"), MenuTemplateItem::Separator(),
                                     MenuTemplateItem::Command(0xE101, u"В&ыход")}),
            MenuTemplateItem::Popup(u"2", {MenuTemplateItem::Command(0xE200, u"Обновить")}),
            MenuTemplateItem::Popup(
                u"&Сервис", {MenuTemplateItem::Popup(u"Язык", {MenuTemplateItem::Command(0x8001, u"Английский"),
                                                               MenuTemplateItem::Command(0x8002, u"Русский")})}),
        }});
    DialogTemplate dialog;
    dialog.id = 100;
    dialog.caption = u"О программе";
    // One case per control. "Имя сервера:" has the key @CD81, but the file lists @DD26, the key
    // without the colon, so the lookup has to try that form too. The edit control shares the text
    // "Версия" with a label, yet must stay as it is, since its text is content and no label.
    dialog.items = {Item(kStaticClass, -1, u"Версия"),    Item(kStaticClass, -1, u"Имя сервера:"),
                    Item(kButtonClass, -1, u"Параметры"), Item(kStaticClass, -1, u"Не в файле"),
                    Item(kEditClass, -1, u"Версия"),      Item(kButtonClass, 1001, u"ОК"),
                    Item(kComboBoxClass, 1010, u""),      Item(kComboBoxClass, 1011, u""),
                    Item(kComboBoxClass, 1012, u""),      Item(kComboBoxClass, 1013, u""),
                    Item(kStaticClass, -1, u"Версия")};
    // A title given by ordinal is no text, so this label keeps "Версия" although the file has its
    // key.
    dialog.items.back().titleOrdinal = 128;
    res.AddDialog(dialog);
    // The entry with id 0 ends the list, so the second string for 1013 must never show up. Ids 256
    // and 1024 have a zero low byte and must not be taken for that end. The 0x0401 entry is not a
    // combo string and has to survive between two strings that are replaced.
    res.AddDlgInit(100, {DlgInitEntry::ComboString(1010, u"р1"), DlgInitEntry::ComboString(1011, u"x"),
                         DlgInitEntry{1010, 0x0401, "\x05"}, DlgInitEntry::ComboString(1010, u"р2"),
                         DlgInitEntry::ComboString(1012, u"q"), DlgInitEntry::ComboString(1013, u"keep"),
                         DlgInitEntry::ComboString(256, u"two-five-six"), DlgInitEntry::ComboString(1024, u"z"),
                         DlgInitEntry{0, 0, ""}, DlgInitEntry::ComboString(1013, u"after the end")});
    SetRegistry(u"en");
    Write("QiroOPCAdmin.en.lang", kEnglish);
  }
  void TearDown() override {
    // The language data goes first, while the program path and the folder it came from still
    // exist; the base removes the folder last.
    FreeLanguageData();
    win32::test::SetProgramPath(u"");
    LangFolder::TearDown();
  }
};

TEST_F(ModuleLanguageTest, StringsComeTranslatedAndCutToTheBuffer) {
  char16_t buffer[64];
  // A translated string returns 1 whatever its length, while the program's own returns its length,
  // such as 3 for "два" below, and a missing one 0.
  EXPECT_EQ(LoadStringEx(nullptr, 0xE000, buffer, 64), 1);
  EXPECT_EQ(std::u16string(buffer), u"QiroOPC Administrator");
  // Six units hold five characters and the terminating zero, hence "QiroO".
  EXPECT_EQ(LoadStringEx(nullptr, 0xE000, buffer, 6), 1);
  EXPECT_EQ(std::u16string(buffer), u"QiroO");
  EXPECT_EQ(LoadStringEx(nullptr, 1, buffer, 64), 1);
  EXPECT_EQ(std::u16string(buffer), u"one");  // the repeated id wins
  EXPECT_EQ(std::u16string(GetTranslatedString(0x1234, nullptr)), u"four levels");
  EXPECT_EQ(GetTranslatedString(0, nullptr), nullptr);  // 0x10000 is not id 0
  // Not in the file: the program's own string and its length.
  EXPECT_EQ(LoadStringEx(nullptr, 2, buffer, 64), 3);
  EXPECT_EQ(std::u16string(buffer), u"два");
  EXPECT_EQ(LoadStringEx(nullptr, 3, buffer, 64), 0);
  EXPECT_EQ(FormatStringId2(0x0101, u"plant", u"site").str(), u"Server plant is not in site");
  EXPECT_EQ(GetModuleLanguage(nullptr).lcid, 1033);
}

TEST_F(ModuleLanguageTest, WithoutLanguageEverythingIsOwn) {
  // Works only because nothing has loaded the language yet; after a first lookup the texts would
  // already be in memory.
  std::filesystem::remove_all(LangPath(""));
  char16_t buffer[64];
  // 21 is the length of the Russian text, 13 + 1 + 7 characters, which shows that the resource
  // answered.
  EXPECT_EQ(LoadStringEx(nullptr, 0xE000, buffer, 64), 21);
  // With one argument %2 becomes empty, so the text ends in a blank.
  EXPECT_EQ(FormatStringId(0x0101, u"plant").str(), u"Сервер plant не найден в ");
  EXPECT_EQ(GetDialogTemplate(nullptr, 100), nullptr);
  HMENU menu = LoadMenuEx(nullptr, 128);
  EXPECT_EQ(GetMenuEntry(menu, 0, MF_BYPOSITION)->text, u".");
  DestroyMenu(menu);
}

// The menu as text: one line per item, nested popups indented.
std::u16string Dump(HMENU menu, const std::u16string& indent = u"") {
  std::u16string out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const MenuEntry* e = GetMenuEntry(menu, UINT(i), MF_BYPOSITION);
    out += indent + ((e->flags & MF_SEPARATOR) ? u"---" : e->text) + u"\n";
    if (e->flags & MF_POPUP) out += Dump(e->sub, indent + u"  ");
  }
  return out;
}

TEST_F(ModuleLanguageTest, MenuTranslatedByPopupKeysAndCommandIds) {
  HMENU menu = LoadMenuEx(nullptr, 128);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Dump(menu),
            u"&File\n  &Open\n  ---\n  E&xit\n"
            u"&View\n  Обновить\n"
            u"&Tools\n  Language\n    English\n    Русский\n");
  // The separator counts as position 1, so position 2 is the exit command, and translating its
  // text has left its id alone.
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 2), 0xE101u);
  DestroyMenu(menu);
}

TEST_F(ModuleLanguageTest, DialogTemplateTranslatedOnceWithItsComboLists) {
  // Covers each way a control is found, by text key or by id, and the rebuilt combo lists. The
  // file's list replaces the resource's strings as a whole: an empty one for 1011 removes them,
  // the trailing "\n" for 1012 adds no empty third string, and 1013, absent from the file, keeps
  // its own.
  const TranslatedDialog* dialog = GetDialogTemplate(nullptr, 100);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetDialogTemplate(nullptr, 100), dialog);  // built once
  EXPECT_EQ(dialog->dialog.caption, u"About QiroOPC Administrator");
  std::vector<std::u16string> titles;
  for (const auto& item : dialog->dialog.items) titles.push_back(item.text);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Version", u"Server name:", u"Settings", u"Не в файле", u"Версия",
                                                 u"Close", u"", u"", u"", u"", u"Версия"}));
  EXPECT_EQ(dialog->dialog.exStyle & 0x400000u, 0u);

  const DlgInit& init = dialog->init;
  EXPECT_EQ(ComboStringsOf(init, 1010), (std::vector<std::u16string>{u"one", u"two", u"three"}));
  EXPECT_TRUE(ComboStringsOf(init, 1011).empty());
  EXPECT_EQ(ComboStringsOf(init, 1012), (std::vector<std::u16string>{u"first", u"second"}));
  EXPECT_EQ(ComboStringsOf(init, 1013), (std::vector<std::u16string>{u"keep"}));  // not after the end
  EXPECT_EQ(ComboStringsOf(init, 256), (std::vector<std::u16string>{u"two-five-six"}));
  EXPECT_EQ(ComboStringsOf(init, 1024), (std::vector<std::u16string>{u"z1", u"z2"}));
  // Other entries stay, in their place.
  ASSERT_GE(init.size(), 4u);
  // The three new strings for 1010 stand where its first old one stood, at 0 to 2, and the string
  // of 1011 is gone, so the 0x0401 entry follows at 3.
  EXPECT_EQ(init[3].message, 0x0401);
  // Dialogs the file does not name use the resource.
  EXPECT_EQ(GetDialogTemplate(nullptr, 101), nullptr);
}

TEST_F(ModuleLanguageTest, RightToLeftForArabicHebrewAndFarsi) {
  const DialogTemplate* source = ModuleResources(nullptr).FindDialog(100);
  // An element without content, so nothing but the LCID can cause the style checked below.
  ConfigNodePtr element(NewConfigNode());
  // 0x0C01 is another Arabic locale: its low ten bits give language 1, the same as for 1025
  // (0x0401), so the language decides and not the full LCID.
  for (int32_t lcid : {1025, 1037, 1065, 0x0C01}) {
    auto built = BuildDialogTemplate(*source, nullptr, element.get(), lcid);
    EXPECT_EQ(built->dialog.exStyle & 0x400000u, 0x400000u) << lcid;
  }
  // The LCID is also noted in the element; this is the value of the last round, so the check has
  // to come before the next build.
  EXPECT_EQ(element->GetAttributeInt(u"lcid", 0), 0x0C01);
  EXPECT_EQ(BuildDialogTemplate(*source, nullptr, element.get(), 1033)->dialog.exStyle & 0x400000u, 0u);
  DialogTemplate classic = *source;
  // A template that is not extended does not get the right-to-left style, even for Arabic.
  classic.extended = false;
  EXPECT_EQ(BuildDialogTemplate(classic, nullptr, element.get(), 1025)->dialog.exStyle & 0x400000u, 0u);
}

}  // namespace
}  // namespace qiro::admin

namespace qiro::admin {
namespace {

using namespace mfc;

TEST_F(ModuleLanguageTest, DialogsAndPagesUseTheTranslatedTemplate) {
  CDialog dialog(100);
  TranslateDialogTemplate(dialog);
  // The id is cleared because the dialog now works from a template in memory instead of a
  // resource.
  EXPECT_EQ(dialog.m_nTemplateId, 0u);
  ASSERT_NE(dialog.GetTemplate(), nullptr);
  EXPECT_EQ(dialog.GetTemplate()->caption, u"About QiroOPC Administrator");
  EXPECT_EQ(ComboStringsOf(*dialog.GetDlgInit(), 1010).size(), 3u);

  CPropertyPage page(100);
  TranslateDialogTemplate(page);
  EXPECT_EQ(page.m_psp.dwFlags & (PSP_DLGINDIRECT | PSP_USETITLE), PSP_DLGINDIRECT | PSP_USETITLE);
  EXPECT_EQ(page.m_psp.title, u"About QiroOPC Administrator");
  // Page and dialog point at the same template, the one built once and kept with the language
  // data, so neither may change or free it.
  EXPECT_EQ(page.m_psp.pResource, dialog.GetTemplate());

  // Without a translation the resource template stays.
  CDialog other(101);
  TranslateDialogTemplate(other);
  EXPECT_EQ(other.m_nTemplateId, 101u);
  EXPECT_EQ(other.m_lpDialogTemplate, nullptr);
}

TEST_F(ModuleLanguageTest, MessageBoxWithTheTranslatedText) {
  std::vector<MessageBoxRequest> asked;
  // The handler stands in for a real box, records the request and answers Yes, which must come
  // back as the result.
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    return IDYES;
  });
  EXPECT_EQ(MessageBoxStringId(0x0101, u"plant", MB_YESNO), IDYES);
  // Restored before the ASSERT, which could leave the test early while the handler still refers to
  // the local `asked`.
  SetMessageBoxHandler(previous);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, u"Server plant is not in ");
  EXPECT_EQ(asked[0].type & MB_TYPEMASK, MB_YESNO);
}

}  // namespace
}  // namespace qiro::admin
