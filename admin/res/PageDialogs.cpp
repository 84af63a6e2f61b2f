/*
 * Lays out the administrator's property pages as dialog templates and adds them, with the messages
 * the pages use, to the caller's resource set. Page gives each template the same style and size,
 * and ListPage builds on it by putting a separator and a list under a row of buttons. Two other
 * pages keep a hidden placeholder where the list would be. Buttons keep their ids and places from
 * page to page, so the rectangles should be changed together.
 */
#include "admin/res/PageDialogs.h"

#include "admin/res/DialogItems.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

namespace {

using namespace mfc;

// The pages are child windows; DS_CONTROL lets the Tab key move between a page's controls and
// those of the window around it.
constexpr DWORD kPageStyle = DS_SETFONT | DS_CONTROL | WS_CHILD | WS_CAPTION;
// One item can be selected at a time, and the selection stays visible when the focus moves away,
// for example to a button above the list.
constexpr DWORD kListStyle = LVS_LIST | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP | WS_BORDER;

// Passing 0 for `visible` still creates the button, at its place and with its id, but leaves it
// hidden until it is shown.
DialogItem Button(int id, std::u16string text, RECT rect, DWORD visible = WS_VISIBLE) {
  return DialogControl(kButtonClass, id, std::move(text), BS_PUSHBUTTON | WS_TABSTOP | visible, rect);
}

DialogItem Separator(int id, RECT rect) {
  return DialogControl(kStaticClass, id, u"", SS_ETCHEDHORZ | WS_VISIBLE, rect);
}

DialogTemplate Page(UINT id, std::u16string caption, std::vector<DialogItem> items) {
  DialogTemplate d;
  d.id = id;
  d.style = kPageStyle;
  d.caption = std::move(caption);
  d.font = DialogFont{};
  d.rect = {0, 0, 300, 180};
  // The order of the items is also the order in which Tab visits them, so moving an entry changes
  // the keyboard path.
  d.items = std::move(items);
  return d;
}

// Buttons along the top, a separator, the list below.
DialogTemplate ListPage(UINT id, std::u16string caption, std::vector<DialogItem> buttons) {
  // `buttons` is the function's own copy, so appending leaves the caller's list alone. The
  // separator takes 25 to 26 and the list the rest down to 180, so the buttons have to end above
  // 25; those below span 6 to 20. Coming last, the list is also last in the Tab order.
  buttons.push_back(Separator(IDC_PPG_SEPARATOR, {0, 25, 300, 26}));
  buttons.push_back(DialogControl(kListViewClass, IDC_PPG_LIST, u"", kListStyle | WS_VISIBLE, {0, 26, 300, 180}));
  return Page(id, std::move(caption), std::move(buttons));
}

}  // namespace

void AddPageResources(ResourceSet& res) {
  res.AddDialog(ListPage(
      IDD_PPG_LAYER_LIST, u"Слои",
      {Button(IDC_PPG_OPEN, u"Открыть", {4, 6, 58, 20}), Button(IDC_PPG_CLOSE, u"Закрыть", {62, 6, 116, 20}),
       Button(IDC_PPG_ADD, u"Добавить...", {180, 6, 238, 20}), Button(IDC_PPG_DELETE, u"Удалить", {242, 6, 296, 20})}));
  // WS_GROUP on the first radio button opens a group and WS_GROUP on the login label closes it, so
  // choosing one of the two logons clears the other. The labels with a mnemonic stand directly
  // before their edits because the key moves the focus to the next control that can take it. The
  // last three buttons start hidden; two of them reuse the add and delete ids with the texts for
  // save and cancel.
  res.AddDialog(
      Page(IDD_PPG_LAYER, u"Слой",
           {Button(IDC_PPG_OPEN, u"Открыть", {4, 6, 58, 20}), Button(IDC_PPG_CLOSE, u"Закрыть", {62, 6, 116, 20}),
            Separator(IDC_PPG_SEPARATOR, {0, 25, 300, 26}),
            DialogControl(kStaticClass, -1, u"&Путь к слою:", SS_LEFT | WS_VISIBLE, {8, 36, 72, 46}),
            DialogControl(kEditClass, IDC_PPG_PATH, u"", ES_AUTOHSCROLL | ES_READONLY | WS_VISIBLE | WS_TABSTOP,
                          {74, 34, 292, 47}, WS_EX_CLIENTEDGE),
            Separator(IDC_PPG_SEPARATOR2, {0, 56, 300, 57}),
            DialogControl(kStaticClass, -1, u"Пользователь:", SS_LEFT | WS_VISIBLE, {8, 64, 120, 74}),
            DialogControl(kButtonClass, IDC_PPG_WINDOWS_LOGON, u"&Учетные сведения Windows",
                          BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, {16, 78, 260, 88}),
            DialogControl(kButtonClass, IDC_PPG_USER_LOGON, u"&Использовать следующие логин и пароль:",
                          BS_AUTORADIOBUTTON | WS_VISIBLE, {16, 92, 260, 102}),
            DialogControl(kStaticClass, IDC_PPG_LOGIN_LABEL, u"&логин:", SS_LEFT | WS_VISIBLE | WS_GROUP,
                          {30, 110, 72, 120}),
            DialogControl(kEditClass, IDC_PPG_LOGIN, u"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, {74, 108, 220, 121},
                          WS_EX_CLIENTEDGE),
            DialogControl(kStaticClass, IDC_PPG_PASSWORD_LABEL, u"п&ароль:", SS_LEFT | WS_VISIBLE, {30, 128, 72, 138}),
            DialogControl(kEditClass, IDC_PPG_PASSWORD, u"", ES_AUTOHSCROLL | ES_PASSWORD | WS_VISIBLE | WS_TABSTOP,
                          {74, 126, 220, 139}, WS_EX_CLIENTEDGE),
            Button(IDC_PPG_ADD, u"Сохранить", {184, 6, 238, 20}, 0),
            Button(IDC_PPG_DELETE, u"Отменить", {242, 6, 296, 20}, 0),
            Button(IDC_PPG_BROWSE, u"...", {276, 48, 292, 56}, 0)}));
  // The two buttons have the same rectangles as on the layer list, so they do not jump when the
  // page changes.
  res.AddDialog(ListPage(
      IDD_PPG_OPC_FOLDER, u"OPC серверы",
      {Button(IDC_PPG_ADD, u"Добавить...", {180, 6, 238, 20}), Button(IDC_PPG_DELETE, u"Удалить", {242, 6, 296, 20})}));
  // Refresh and Clear start hidden in the places that Open and Close have on the layer pages. The
  // placeholder lacks WS_VISIBLE and covers 26 to 180, the area ListPage gives to its list.
  res.AddDialog(Page(
      IDD_PPG_SERVER_TAGS, u"OPC сервер",
      {Button(IDC_TAGS_REFRESH, u"Обновить", {4, 6, 58, 20}, 0),
       Button(IDC_TAGS_CLEAR, u"Очистить", {62, 6, 116, 20}, 0), Button(IDC_TAGS_TEST, u"Тест...", {122, 6, 176, 20}),
       Button(IDC_TAGS_ADD, u"Добавить...", {180, 6, 238, 20}), Button(IDC_TAGS_DELETE, u"Удалить", {242, 6, 296, 20}),
       Separator(IDC_PPG_SEPARATOR, {0, 25, 300, 26}),
       DialogControl(kStaticClass, IDC_PPG_PLACEHOLDER, u"", SS_LEFT, {0, 26, 300, 180})}));
  // With no buttons, this page has just the separator and the hidden placeholder, which here
  // starts at 25, level with the separator.
  res.AddDialog(Page(IDD_PPG_OPC_CONFIG, u"Параметры службы",
                     {Separator(IDC_PPG_SEPARATOR, {0, 25, 299, 26}),
                      DialogControl(kStaticClass, IDC_PPG_PLACEHOLDER, u"", SS_LEFT, {0, 25, 299, 180})}));

  res.AddString(IDS_LAYER_PATH_EMPTY, u"Путь к слою не задан.");
  // The limits are written into this text, unlike 543's kind of message below that takes them as
  // %1 and %2, so it must agree with the check that shows it.
  res.AddString(IDS_PORT_OUT_OF_RANGE, u"Номер порта должен быть от 1 до 65535.");
  // Pairs of a description and a pattern, split by single bars and ended by a double one, as MFC
  // file dialogs expect; losing a bar would shift the pairs.
  res.AddString(IDS_PEM_FILE_FILTER, u"Файлы PEM (*.pem)|*.pem|Все файлы (*.*)|*.*||");
  res.AddString(IDS_NUMBER_OUT_OF_RANGE, u"Введите целое число от %1 до %2.");
  res.AddString(IDS_TAG_ALREADY_USED, u"Параметр %1 уже используется и не может быть добавлен.");
  res.AddString(IDS_TAG_ID_NOT_STORABLE,
                u"Параметр %1 не может быть добавлен: его идентификатор (строка байтов %2) нельзя сохранить без "
                u"искажений.");
  res.AddString(IDS_NO_FREE_TAG_ID, u"В слое не осталось свободных номеров тегов (TagId): новые теги не добавлены.");
  // The questions put the name between quotes through %1, so the marker has to stay when the
  // wording changes.
  res.AddString(IDS_CLEAR_TAG_QUESTION, u"Очистить параметры тега \"%1\"?");
  res.AddString(IDS_DELETE_TAG_QUESTION, u"Удалить тег \"%1\"?");
  res.AddString(IDS_DELETE_SERVER_QUESTION, u"Удалить OPC сервер \"%1\"?");
}

}  // namespace qiro::admin
