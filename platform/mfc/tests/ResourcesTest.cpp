// Resource tables: strings by id, dialog templates in order with id -1 kept,
// dialog-init combo lists in the ANSI code page, menus as data.
#include <gtest/gtest.h>

#include "platform/mfc/CString.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"

namespace qiro::mfc {
namespace {

// Checks resources kept as plain data: strings, dialogs and menus are added to the module's shared
// set and looked up by id, so entries from one test remain for the next. Menus are loaded from
// their template and then edited through handles. The rest covers combo texts stored as code page
// bytes, rounding in MulDiv, and picking and cutting pictures for denser displays.
TEST(Resources, StringsLoadByIdAndCutToTheBuffer) {
  ResourceSet& res = ModuleResources(nullptr);
  res.AddString(2082, u"Сохранить сделанные изменения?");
  // Room for eight characters and the terminator, so the returned length is 8.
  char16_t buf[9];
  EXPECT_EQ(LoadStringW(nullptr, 2082, buf, 9), 8);
  EXPECT_EQ(std::u16string(buf), u"Сохранит");
  EXPECT_EQ(LoadStringW(nullptr, 4242, buf, 9), 0);
  // A missing id also clears the buffer, which still held the text loaded before.
  EXPECT_EQ(buf[0], 0);

  CString s;
  EXPECT_TRUE(s.LoadString(2082));
  EXPECT_EQ(s, u"Сохранить сделанные изменения?");
  EXPECT_FALSE(s.LoadString(4242));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(Resources, FormatStringsReplacesNumberedArguments) {
  ModuleResources(nullptr).AddString(2049, u"Соединение с %1...");
  CString out;
  AfxFormatString1(out, 2049, u"map.qlf");
  EXPECT_EQ(out, u"Соединение с map.qlf...");
  CString args[2] = {CString(u"a"), CString(u"b")};
  // An argument beyond the count is replaced by nothing, while the doubled percent sign is copied
  // as it stands.
  EXPECT_EQ(AfxFormatStrings(u"%2-%1-%3%%", args, 2), u"b-a-%%");
}

TEST(Resources, DialogTemplatesKeepOrderAndStaticIds) {
  DialogTemplate d;
  d.id = 513;
  d.caption = u"Слой";
  d.items = {
      {kStaticClass, -1, u"&Путь к слою:", {}, SS_LEFT, 0, {7, 7, 60, 15}, {}},
      {kEditClass, 1016, u"", {}, ES_READONLY, 0, {7, 17, 200, 29}, {}},
      {kStaticClass, -1, u"", WORD(130), SS_ICON, 0, {210, 7, 230, 27}, {}},
  };
  ModuleResources(nullptr).AddDialog(d);
  const DialogTemplate* found = ModuleResources(nullptr).FindDialog(513);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->items.size(), 3u);
  // Several statics may share -1, so they are told apart by position rather than by FindItem.
  EXPECT_EQ(found->items[0].id, -1);
  EXPECT_TRUE(found->items[0].IsClass(u"STATIC"));
  EXPECT_EQ(found->items[1].id, 1016);
  EXPECT_EQ(*found->items[2].titleOrdinal, 130);
  // Points into the stored template, not at a copy.
  EXPECT_EQ(found->FindItem(1016), &found->items[1]);
  EXPECT_EQ(found->FindItem(4), nullptr);
}

TEST(Resources, ComboStringsAreAnsiBytesWithTerminator) {
  // The expected bytes C4 E0 are this code page's letters. The setting is process-wide, so it goes
  // back to UTF-8 at the end.
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  DlgInitEntry e = DlgInitEntry::ComboString(1040, u"Да");
  EXPECT_EQ(e.message, CB_ADDSTRING_DLGINIT);
  // The length is given because the terminator is part of the data and would otherwise be lost.
  EXPECT_EQ(e.data, std::string("\xC4\xE0\0", 3));
  EXPECT_EQ(e.ComboText(), u"Да");
  // The middle entry belongs to another control and must be skipped, with the order of the others
  // kept.
  DlgInit init = {e, {1041, CB_ADDSTRING_DLGINIT, std::string("x\0", 2)}, DlgInitEntry::ComboString(1040, u"Нет")};
  EXPECT_EQ(ComboStringsOf(init, 1040), (std::vector<std::u16string>{u"Да", u"Нет"}));
  text::SetAnsiCodePage(text::CodePage::Utf8);
}

TEST(Menus, LoadedMenuReadsAndEditsLikeTheResource) {
  MenuTemplate t{
      128,
      {MenuTemplateItem::Popup(u"&Файл", {MenuTemplateItem::Command(32770, u"&Сохранить"),
                                          MenuTemplateItem::Separator(), MenuTemplateItem::Command(57665, u"В&ыход")}),
       MenuTemplateItem::Popup(u"&Сервис", {MenuTemplateItem::Command(32771, u"Старт")})}};
  ModuleResources(nullptr).AddMenu(t);
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(128));
  EXPECT_EQ(menu.GetMenuItemCount(), 2);
  // A popup has no command id and answers -1, whereas the separator below answers 0.
  EXPECT_EQ(menu.GetMenuItemID(0), UINT(-1));
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetMenuItemCount(), 3);
  EXPECT_EQ(file->GetMenuItemID(1), 0u);
  EXPECT_EQ(file->GetMenuItemID(2), 57665u);

  char16_t buf[256];
  EXPECT_EQ(GetMenuStringW(menu, 0, buf, 256, MF_BYPOSITION), 5);
  EXPECT_EQ(std::u16string(buf), u"&Файл");
  // Looking up by command also searches the submenus: 32771 lies inside the second popup.
  EXPECT_EQ(GetMenuStringW(menu, 32771, buf, 256, MF_BYCOMMAND), 5);

  // Returns the state before the change, hence enabled.
  EXPECT_EQ(menu.EnableMenuItem(32771, MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuEntry(menu, 32771, MF_BYCOMMAND)->flags & MF_GRAYED, MF_GRAYED);

  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 1, u"one");
  // With MF_POPUP the id argument carries the submenu's handle. Inserting at 1 pushes the old
  // second popup to position 2.
  EXPECT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION | MF_POPUP, UINT_PTR(popup), u"&Вид"));
  EXPECT_EQ(menu.GetSubMenu(1)->GetSafeHmenu(), popup);
  EXPECT_EQ(menu.GetMenuItemCount(), 3);
}

TEST(Menus, DestroyedMenusAreRefused) {
  HMENU m = CreateMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuW(m, MF_POPUP, UINT_PTR(sub), u"x");
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(IsMenu(m));
  // Destroying a menu takes its attached submenus with it.
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_EQ(GetMenuItemCount(m), -1);
}

}  // namespace
}  // namespace qiro::mfc

namespace qiro::mfc {
namespace {
TEST(Types, MulDivRoundsAndRefusesZero) {
  EXPECT_EQ(MulDiv(200, 96, 96), 200);
  EXPECT_EQ(MulDiv(200, 120, 96), 250);
  EXPECT_EQ(MulDiv(5, 120, 96), 6);  // 6.25
  EXPECT_EQ(MulDiv(-12, 16, 16), -12);
  EXPECT_EQ(MulDiv(3, 1, 2), 2);  // 1.5 away from zero
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  // A zero divisor is answered with -1 rather than a division fault.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}
// Denser displays get the PNG variant at least as dense as they are (a
// smaller one would be enlarged), else the densest; 96 means the pixels.
TEST(Bitmaps, TheVariantForTheDisplayIsChosen) {
  BitmapResource b;
  EXPECT_EQ(ChoosePictureDpi(b, 192), 96);  // no variants
  b.png = {{120, "a"}, {144, "b"}, {192, "c"}};
  // At 97 the plain pixels no longer do and 120 is the next variant up; 168 skips 144 for 192; 288
  // is beyond them all and gets the densest.
  const std::pair<int, int> cases[] = {{72, 96},   {96, 96},   {97, 120},  {120, 120}, {130, 144},
                                       {144, 144}, {168, 192}, {192, 192}, {288, 192}};
  for (auto [dpi, chosen] : cases) EXPECT_EQ(ChoosePictureDpi(b, dpi), chosen) << dpi;
  EXPECT_EQ(ScaleForDpi(16, 96), 16);
  // 16 * 144 / 96 = 24.
  EXPECT_EQ(ScaleForDpi(16, 144), 24);
  EXPECT_EQ(ScaleForDpi(16, 120), 20);
}

// Images cut from a strip keep its variants and their place in it.
TEST(Bitmaps, ImagesOfAStripKeepTheirVariants) {
  BitmapResource strip;
  strip.width = 48;
  strip.height = 16;
  strip.pixels.assign(48 * 16, 0x00FF00);
  strip.png = {{144, "png"}};
  // A strip 48 wide cut at 16 gives three images.
  HIMAGELIST list = ImageList_FromPicture(strip, 16);
  ASSERT_EQ(ImageList_GetImageCount(list), 3);
  for (int i = 0; i < 3; ++i) {
    // Every image carries the strip's full variants, so this index is what tells its own part of
    // them.
    EXPECT_EQ(list->images[size_t(i)].variantImage, i);
    EXPECT_EQ(list->images[size_t(i)].png, strip.png);
  }
  ImageList_Destroy(list);
}

}  // namespace
}  // namespace qiro::mfc
