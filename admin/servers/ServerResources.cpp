/*
 * Builds the dialog templates in code and registers them, with the message texts and the initial
 * combo box entries, in the program's resource set. Small factories make the items, one function
 * per dialog arranges them, and RegisterServerDialogResources adds the results. Rectangles hold
 * edges, not sizes: {227, 264, 277, 278} is 50 wide and 14 high. The order of items matters,
 * because it sets the tab order and the extent of radio groups.
 */
#include "admin/servers/ServerResources.h"

#include <string>

#include "platform/mfc/Constants.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {
namespace {

using namespace mfc;

constexpr DWORD kListBoxNotify = 0x0001;  // LBS_NOTIFY

// Each item starts as a visible child; a template that wants one hidden clears WS_VISIBLE on the
// returned item.
DialogItem Item(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect, DWORD exStyle = 0) {
  DialogItem item;
  item.className = cls;
  item.id = id;
  item.text = std::move(text);
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.exStyle = exStyle;
  item.rect = rect;
  return item;
}

// The default ID -1 is for labels that no code looks up; labels that must be found again get an ID
// of their own.
DialogItem Label(std::u16string text, RECT rect, int id = -1) {
  return Item(kStaticClass, id, std::move(text), SS_LEFT, rect);
}
DialogItem Line(int id, RECT rect) { return Item(kStaticClass, id, u"", SS_ETCHEDHORZ, rect); }
// Only the first button of a group carries WS_GROUP and the tab stop. The group runs on to the
// next item with WS_GROUP, and checking one automatic radio button clears the others in it, so a
// second group needs `first` again.
DialogItem Radio(int id, std::u16string text, RECT rect, bool first) {
  return Item(kButtonClass, id, std::move(text), BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0), rect);
}
// `style` is added to the fixed bits. Passing WS_GROUP here ends the radio group that stands
// before the edit.
DialogItem Edit(int id, RECT rect, DWORD style = 0) {
  return Item(kEditClass, id, u"", ES_AUTOHSCROLL | WS_TABSTOP | style, rect, WS_EX_CLIENTEDGE);
}
// `style` replaces BS_PUSHBUTTON instead of adding to it, because the button kinds are alternative
// values, not flags to combine.
DialogItem Button(int id, std::u16string text, RECT rect, DWORD style = BS_PUSHBUTTON) {
  return Item(kButtonClass, id, std::move(text), style | WS_TABSTOP, rect);
}

// A borderless child page of the add-server dialog.
DialogTemplate Page(UINT id, RECT rect) {
  DialogTemplate d;
  d.id = id;
  // There is no WS_VISIBLE, so a page stays hidden until it is shown. DS_CONTROL and
  // WS_EX_CONTROLPARENT let the Tab key move between the page's controls and those of the dialog
  // around it.
  d.style = DS_CONTROL | DS_SETFONT | WS_CHILD;
  d.exStyle = WS_EX_CONTROLPARENT;
  d.font = DialogFont{};
  d.rect = rect;
  return d;
}

// The tab control is 326 by 251 units (7 to 333, 7 to 258). A page of 320 by 226 fits inside and
// leaves 25 units of height for the tabs and borders.
DialogTemplate AddServerDialog() {
  DialogTemplate d;
  d.id = IDD_OPC_SERVER_ADD;
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"Добавить OPC сервер";
  d.font = DialogFont{};
  d.rect = {0, 0, 340, 284};
  d.items = {
      Item(kTabClass, IDC_SERVER_TABS, u"", WS_TABSTOP, {7, 7, 333, 258}),
      Button(IDOK, u"OK", {227, 264, 277, 278}, BS_DEFPUSHBUTTON),
      Button(IDCANCEL, u"Cancel", {283, 264, 333, 278}),
  };
  return d;
}

DialogTemplate OpcDaServerPage() {
  DialogTemplate d = Page(IDD_OPCDA_SERVER, {0, 0, 320, 226});
  // Three radio groups follow one another: host, access and choice of server. WS_GROUP on
  // IDC_HOST, IDC_USER and IDC_SERVER_LIST closes them, so a new control between a radio pair and
  // its closing item must not carry WS_GROUP. The heights of the combo boxes include the dropped
  // list: 136 to 236 gives 100 units, not a tall field.
  d.items = {
      Label(u"Параметры хоста", {7, 4, 80, 12}),
      Line(1038, {82, 8, 313, 9}),
      Radio(IDC_LOCAL, u"Локальный", {14, 16, 90, 26}, true),
      Radio(IDC_REMOTE, u"Удаленный", {14, 30, 90, 40}, false),
      Edit(IDC_HOST, {94, 29, 313, 41}, WS_GROUP),
      Label(u"Параметры доступа", {7, 48, 80, 56}),
      Line(1037, {82, 52, 313, 53}),
      Radio(IDC_AUTHORISED, u"Авторизация", {14, 60, 90, 70}, true),
      Radio(IDC_ANONYMOUS, u"Анонимный", {94, 60, 180, 70}, false),
      Label(u"Пользователь", {24, 76, 90, 84}),
      Edit(IDC_USER, {94, 74, 313, 86}, WS_GROUP),
      Label(u"Пароль", {24, 91, 90, 99}),
      Edit(IDC_PASSWORD, {94, 89, 313, 101}, ES_PASSWORD),
      Label(u"Домен", {24, 106, 90, 114}),
      Edit(IDC_DOMAIN, {94, 104, 313, 116}),
      Label(u"Сервер OPC DA", {7, 124, 80, 132}),
      Line(1034, {82, 128, 313, 129}),
      Radio(IDC_FROM_LIST, u"Выбрать из установленных", {14, 137, 130, 147}, true),
      Radio(IDC_TYPED_PROGID, u"Ввести ProgID сервера", {14, 153, 130, 163}, false),
      Item(kComboBoxClass, IDC_SERVER_LIST, u"", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
           {134, 136, 256, 236}),
      Button(IDC_REFRESH, u"Обновить", {260, 135, 313, 149}),
      Edit(IDC_PROGID, {134, 152, 313, 164}),
      Label(u"Источник данных", {14, 172, 130, 180}),
      Item(kComboBoxClass, IDC_DATA_SOURCE, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {134, 170, 222, 220}),
  };
  return d;
}

// Several numbers here also name controls of other dialogs, such as 1080 (IDC_LOCAL) and 1020
// (IDC_PROGID). IDs are unique only within one dialog, so a lookup must start from this page.
DialogTemplate OpcUaServerPage() {
  DialogTemplate d = Page(IDD_OPCUA_SERVER, {0, 0, 320, 226});
  DialogItem place = Item(kStaticClass, IDC_GRID_PLACE, u"", SS_LEFT, {138, 42, 313, 110});
  // Hidden, because only its position is wanted: the rectangle marks where the grid goes, 4 units
  // to the right of the list.
  place.style &= ~WS_VISIBLE;
  // Has the same rectangle as the password edit and starts hidden. Code that shows one of the two
  // must hide the other.
  DialogItem keyPath = Edit(1021, {84, 152, 283, 164});
  keyPath.style &= ~WS_VISIBLE;
  // The login radio buttons are 1080, 1081 and 1004. CheckRadio cannot serve them as one range:
  // 1004 to 1081 would also send BM_SETCHECK to the edits and buttons numbered in between.
  d.items = {
      Label(u"URI сервера", {7, 4, 120, 12}),
      Edit(IDC_HOST, {7, 14, 283, 26}),
      Button(IDC_REFRESH, u"...", {287, 13, 313, 27}),
      Label(u"Точки подключения", {7, 32, 120, 40}),
      Item(kListBoxClass, 1112, u"", kListBoxNotify | WS_VSCROLL | WS_TABSTOP, {7, 42, 134, 110}, WS_EX_CLIENTEDGE),
      Item(kStaticClass, 1034, u"", SS_LEFT, {134, 42, 138, 110}),
      place,
      Label(u"Авторизация", {7, 116, 80, 124}),
      Line(-1, {82, 120, 313, 121}),
      Radio(1080, u"Нет", {14, 126, 48, 136}, true),
      Radio(1081, u"Имя пользователя и пароль", {52, 126, 174, 136}, false),
      Radio(1004, u"Сертификат и приватный ключ", {178, 126, 313, 136}, false),
      Label(u"Пользователь", {14, 140, 82, 148}, 1049),
      Edit(IDC_USER, {84, 138, 283, 150}, WS_GROUP),
      Button(1001, u"...", {287, 137, 313, 151}),
      Label(u"Пароль", {14, 154, 82, 162}, 1050),
      Edit(IDC_PASSWORD, {84, 152, 283, 164}, ES_PASSWORD),
      keyPath,
      Button(1002, u"...", {287, 151, 313, 165}),
      Label(u"Шифрование учетных данных", {7, 170, 130, 178}),
      Line(-1, {132, 174, 313, 175}),
      Radio(1082, u"Нет", {14, 180, 48, 190}, true),
      Radio(1006, u"Сертификат и приватный ключ", {52, 180, 194, 190}, false),
      Label(u"Сертификат", {14, 194, 82, 202}, 1052),
      Edit(1019, {84, 192, 283, 204}, WS_GROUP),
      Button(1003, u"...", {287, 191, 313, 205}),
      Label(u"Приватный ключ", {14, 208, 82, 216}, 1051),
      Edit(1020, {84, 206, 283, 218}),
      Button(1005, u"...", {287, 205, 313, 219}),
  };
  return d;
}

// Uses the same IDs for the access controls as the OPC DA page, so IsChecked on IDC_AUTHORISED in
// OnUpdateCredentials works for both.
DialogTemplate RestServerPage() {
  DialogTemplate d = Page(IDD_REST_SERVER, {0, 0, 320, 226});
  // Read-only rather than disabled, so the text can still be selected and copied.
  DialogItem url = Edit(IDC_HOST, {94, 23, 313, 35}, ES_READONLY);
  d.items = {
      Label(u"WEB - сервис", {14, 8, 90, 16}),
      Item(kComboBoxClass, IDC_SERVER_LIST, u"", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
           {94, 6, 313, 60}),
      Label(u"URL WEB - сервиса", {14, 25, 90, 33}),
      url,
      Label(u"Параметры доступа", {7, 44, 80, 52}),
      Line(1037, {82, 48, 313, 49}),
      Radio(IDC_AUTHORISED, u"Авторизация", {14, 56, 90, 66}, true),
      Radio(IDC_ANONYMOUS, u"Анонимный", {94, 56, 180, 66}, false),
      Label(u"Пользователь", {24, 72, 90, 80}),
      Edit(IDC_USER, {94, 70, 313, 82}, WS_GROUP),
      Label(u"Пароль", {24, 87, 90, 95}),
      Edit(IDC_PASSWORD, {94, 85, 313, 97}, ES_PASSWORD),
  };
  return d;
}

DialogTemplate OpcDaServerTagsDialog() {
  DialogTemplate d;
  d.id = IDD_OPCDA_SERVER_TAGS;
  // WS_THICKFRAME makes the dialog resizable, which is what the layout anchors of the tag browsers
  // respond to.
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  d.caption = u"Выбор тега OPC DA сервера";
  d.font = DialogFont{};
  d.rect = {0, 0, 320, 270};
  DialogItem place = Item(kStaticClass, IDC_GRID_PLACE, u"", SS_LEFT, {7, 152, 313, 214});
  place.style &= ~WS_VISIBLE;
  DialogItem count = Edit(IDC_HOST, {94, 236, 124, 248});
  // The element count and its check box both start disabled; in this dialog IDC_HOST is the count,
  // not a host name.
  count.style |= WS_DISABLED;
  DialogItem array = Button(IDC_VALUE_ARRAY, u"Массив значений", {7, 237, 90, 247}, BS_AUTOCHECKBOX);
  array.style |= WS_DISABLED;
  // The up-down control takes the item just before it as its buddy (UDS_AUTOBUDDY) and writes its
  // number there, so `count` must stay directly ahead of it.
  d.items = {
      Item(kTreeViewClass, IDC_TAG_TREE, u"",
           TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS | WS_TABSTOP,
           {7, 7, 313, 148}, WS_EX_CLIENTEDGE),
      place,
      Button(IDC_READ_PROPERTIES, u"Считывать свойства текущего тега", {7, 221, 200, 231}, BS_AUTOCHECKBOX),
      array,
      count,
      Item(kUpDownClass, IDC_ARRAY_SPIN, u"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS,
           {126, 235, 160, 249}),
      Button(IDOK, u"OK", {207, 249, 257, 263}, BS_DEFPUSHBUTTON),
      Button(IDCANCEL, u"Cancel", {263, 249, 313, 263}),
  };
  return d;
}

DialogTemplate OpcUaServerTagsDialog() {
  DialogTemplate d;
  d.id = IDD_OPCUA_SERVER_TAGS;
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  d.caption = u"Выбор узла OPC UA сервера";
  d.font = DialogFont{};
  d.rect = {0, 0, 320, 250};
  DialogItem place = Item(kStaticClass, IDC_GRID_PLACE, u"", SS_LEFT, {7, 172, 313, 226});
  place.style &= ~WS_VISIBLE;
  // TVS_SINGLEEXPAND opens the selected branch and closes the one left behind, unlike in the other
  // two browsers. There is no IDC_READ_PROPERTIES here, so code shared by the browsers cannot
  // count on it.
  d.items = {
      Item(kTreeViewClass, IDC_TAG_TREE, u"",
           TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SINGLEEXPAND | WS_TABSTOP,
           {7, 7, 313, 168}, WS_EX_CLIENTEDGE),
      place,
      Button(IDOK, u"OK", {207, 230, 257, 244}, BS_DEFPUSHBUTTON),
      Button(IDCANCEL, u"Cancel", {263, 230, 313, 244}),
  };
  return d;
}

DialogTemplate RestServerTagsDialog() {
  DialogTemplate d;
  d.id = IDD_REST_SERVER_TAGS;
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  d.caption = u"Выбор тега OPC WEB сервера";
  d.font = DialogFont{};
  d.rect = {0, 0, 401, 257};
  DialogItem place = Item(kStaticClass, IDC_GRID_PLACE, u"", SS_LEFT, {7, 168, 394, 218});
  place.style &= ~WS_VISIBLE;
  // IDC_READ_PROPERTIES must be present, since the dialog's data exchange attaches a member to it.
  // Tree and grid both span 7 to 394, which keeps a margin of 7 in the width of 401.
  d.items = {
      Item(kTreeViewClass, IDC_TAG_TREE, u"",
           TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS | WS_TABSTOP,
           {7, 7, 394, 164}, WS_EX_CLIENTEDGE),
      place,
      Button(IDC_READ_PROPERTIES, u"Считывать свойства текущего тега", {7, 224, 200, 234}, BS_AUTOCHECKBOX),
      Button(IDOK, u"OK", {288, 236, 338, 250}, BS_DEFPUSHBUTTON),
      Button(IDCANCEL, u"Cancel", {344, 236, 394, 250}),
  };
  return d;
}

}  // namespace

// The initialiser of the local static does the work, so the first call registers everything and
// later calls do nothing. It has to run before a dialog is created from these templates or a text
// is looked up.
void RegisterServerDialogResources() {
  static const bool done = [] {
    ResourceSet& res = ModuleResources(nullptr);
    res.AddString(IDS_CANNOT_CONNECT_SERVER, u"Не удалось соединиться с сервером %1.");
    res.AddString(IDS_REST_URL_OTHER_SCHEME,
                  u"Адрес сервера %1 не является адресом https сервиса %2: запрос не отправлен.");
    res.AddString(IDS_REST_URL_OTHER_HOST,
                  u"Адрес сервера %1 указывает на другой узел, чем сервис %2: запрос не отправлен.");
    res.AddString(IDS_REST_URL_OTHER_PORT,
                  u"Адрес сервера %1 указывает на другой порт, чем сервис %2: запрос не отправлен.");
    res.AddString(IDS_PASSWORD_NOT_SENT,
                  u"Пароль не отправлен: без шифрования учетных данных сервер принимает его только открытым "
                  u"текстом. Включите шифрование учетных данных (сертификат и приватный ключ).");
    res.AddString(IDS_PASSWORD_WOULD_NOT_BE_SENT,
                  u"Без шифрования учетных данных этот сервер принимает пароль только открытым текстом, поэтому "
                  u"пароль не будет отправлен и подключение не удастся. Включите шифрование учетных данных "
                  u"(сертификат и приватный ключ).");
    res.AddDialog(AddServerDialog());
    res.AddDialog(OpcDaServerPage());
    res.AddDialog(OpcDaServerTagsDialog());
    res.AddDialog(OpcUaServerPage());
    res.AddDialog(OpcUaServerTagsDialog());
    res.AddDialog(RestServerPage());
    res.AddDialog(RestServerTagsDialog());
    // The order is significant: the combo box is unsorted, so "CACHE" gets index 0 and "DEVICE"
    // index 1, the values of OPCServerParams::OPCDADEVICE.
    res.AddDlgInit(IDD_OPCDA_SERVER, {DlgInitEntry::ComboString(IDC_DATA_SOURCE, u"CACHE"),
                                      DlgInitEntry::ComboString(IDC_DATA_SOURCE, u"DEVICE")});
    res.AddDlgInit(IDD_REST_SERVER, {DlgInitEntry::ComboString(IDC_SERVER_LIST, kRestServiceName)});
    return true;
  }();
  (void)done;
}

}  // namespace qiro::admin
