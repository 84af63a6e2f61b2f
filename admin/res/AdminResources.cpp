#include "admin/res/AdminResources.h"

#include "platform/mfc/Constants.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

namespace {

using namespace mfc;

DialogItem Control(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
  DialogItem item;
  item.className = cls;
  item.id = id;
  item.text = std::move(text);
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.rect = rect;
  return item;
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
    return true;
  }();
  (void)done;
}

}  // namespace qiro::admin
