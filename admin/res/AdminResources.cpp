#include "admin/res/AdminResources.h"

#include <cstdlib>

#include "admin/res/DialogItems.h"
#include "admin/res/PageDialogs.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

namespace {

using namespace mfc;

DialogItem Control(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
  return DialogControl(cls, id, std::move(text), WS_VISIBLE | style, rect);
}

DialogTemplate AboutBox() {
  DialogTemplate d;
  d.id = IDD_ABOUTBOX;
  d.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"О программе Администратор QiroOPC";
  d.font = DialogFont{};
  d.rect = {0, 0, 235, 76};
  DialogItem icon = Control(kStaticClass, IDC_STATIC, u"", SS_ICON, {11, 17, 31, 37});
  icon.titleOrdinal = static_cast<WORD>(IDR_MAINFRAME);
  d.items = {
      icon,
      Control(kStaticClass, IDC_ABOUT_PRODUCT, u"Администратор QiroOPC", SS_LEFT, {40, 10, 178, 18}),
      Control(kStaticClass, IDC_ABOUT_VERSION, u"Версия", SS_LEFT, {40, 25, 178, 33}),
      Control(kStaticClass, IDC_ABOUT_PUBLISHER, u"© Qiro. Все права защищены.", SS_LEFT, {40, 40, 178, 48}),
      Control(kButtonClass, IDOK, u"ОК", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, {178, 7, 228, 21}),
  };
  return d;
}

// A strip of simple glyphs: each image a shape in a colour of its own on
// the transparent magenta.
BitmapResource Strip(UINT id, int count) {
  constexpr uint32_t kMagenta = 0xFF00FF;
  static constexpr uint32_t kColours[] = {0x2E6DB4, 0x3A9A3A, 0xC0392B, 0xE0A020, 0x7D3C98, 0x16A085,
                                          0x5D6D7E, 0xD35400, 0x1F618D, 0x27AE60, 0x884EA0, 0xB03A2E};
  BitmapResource strip;
  strip.id = id;
  strip.width = 16 * count;
  strip.height = 16;
  strip.imageWidth = 16;
  strip.pixels.assign(size_t(strip.width) * 16, kMagenta);
  for (int image = 0; image < count; ++image) {
    uint32_t colour = kColours[image % 12];
    int shape = image % 3;  // square, disc, diamond
    for (int y = 2; y < 14; ++y)
      for (int x = 2; x < 14; ++x) {
        int dx = 2 * x - 15, dy = 2 * y - 15;
        bool inside = shape == 0 || (shape == 1 && dx * dx + dy * dy <= 144) ||
                      (shape == 2 && std::abs(dx) + std::abs(dy) <= 12);
        if (inside) strip.pixels[size_t(y) * size_t(strip.width) + size_t(16 * image + x)] = colour;
      }
  }
  return strip;
}

}  // namespace

void RegisterAdminResources() {
  static const bool done = [] {
    ResourceSet& res = ModuleResources(nullptr);
    res.AddString(IDS_APP_TITLE, u"Администратор QiroOPC");
    res.AddString(IDR_MAINFRAME, u"Администратор QiroOPC");
    res.AddString(IDP_FAILED_TO_LAUNCH_HELP, u"Не удалось запустить справку.");
    res.AddMenu(MenuTemplate{IDR_MAINFRAME, {
        MenuTemplateItem::Popup(u"&Файл", {MenuTemplateItem::Command(ID_APP_EXIT, u"В&ыход")}),
        MenuTemplateItem::Popup(u"&Справка", {MenuTemplateItem::Command(ID_HELP_FINDER, u"&Вызов справки"),
                                              MenuTemplateItem::Separator(),
                                              MenuTemplateItem::Command(ID_APP_ABOUT, u"&О программе...")}),
    }});
    res.AddDialog(AboutBox());
    res.AddBitmap(Strip(IDB_TREE_IMAGES, 12));
    res.AddBitmap(Strip(IDB_SMALL_IMAGE, 1));
    res.AddBitmap(Strip(IDB_STATE_IMAGES, 3));
    AddPageResources(res);
    return true;
  }();
  (void)done;
}

}  // namespace qiro::admin
