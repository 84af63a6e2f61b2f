/*
 * Builds the template of the test-tag window and adds it, with the texts of the read modes and of
 * connection failures, to the caller's resource set. Most controls go through a helper that makes
 * them visible, while the two grid placeholders are added without it and stay hidden.
 */
#include "admin/res/TestTagDialog.h"

#include "admin/res/DialogItems.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

namespace {

// Adds WS_VISIBLE to the given style. A control built with DialogControl directly has to ask for
// it itself.
DialogItem Shown(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect, DWORD exStyle = 0) {
  return DialogControl(cls, id, std::move(text), WS_VISIBLE | style, rect, exStyle);
}

DialogTemplate TestTagDialog() {
  DialogTemplate d;
  d.id = IDD_OPC_TEST_TAG;
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"Тест тега";
  d.font = DialogFont{};
  d.rect = {0, 0, 439, 295};
  // The three labels share the id -1, so an id cannot tell them apart and their text or position
  // must. The combo box rectangle, 132 to 200, includes the height of its dropped list. The stop
  // button starts disabled, as nothing runs when the window opens.
  d.items = {
      // The grids take the places of the two hidden placeholders.
      DialogControl(kStaticClass, IDC_TEST_PARAMETERS, u"", SS_LEFT, {7, 7, 432, 125}),
      Shown(kStaticClass, -1, u"Режим чтения:", SS_LEFT, {7, 134, 62, 142}),
      Shown(kComboBoxClass, IDC_TEST_READ_MODE, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {64, 132, 284, 200}),
      Shown(kStaticClass, -1, u"Частота(мс):", SS_LEFT, {296, 134, 346, 142}),
      Shown(kEditClass, IDC_TEST_PERIOD, u"", ES_AUTOHSCROLL | WS_TABSTOP, {348, 132, 432, 144}, WS_EX_CLIENTEDGE),
      Shown(kStaticClass, IDC_TEST_SEPARATOR, u"", SS_ETCHEDHORZ, {7, 152, 432, 153}),
      Shown(kStaticClass, -1, u"Ответ:", SS_LEFT, {7, 157, 62, 165}),
      DialogControl(kStaticClass, IDC_TEST_REPLY, u"", SS_LEFT, {7, 168, 432, 266}),
      Shown(kButtonClass, IDC_TEST_START, u"Старт", BS_PUSHBUTTON | WS_TABSTOP, {7, 274, 57, 288}),
      Shown(kButtonClass, IDC_TEST_STOP, u"Стоп", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, {61, 274, 111, 288}),
      Shown(kButtonClass, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, {382, 274, 432, 288}),
  };
  return d;
}

}  // namespace

void AddTestTagResources(ResourceSet& res) {
  res.AddDialog(TestTagDialog());
  res.AddString(IDS_READ_SUBSCRIPTION, u"Подписка на изменения");
  res.AddString(IDS_READ_BLOCKING, u"Чтение(блокирующее) с заданным интервалом времени");
  res.AddString(IDS_READ_ASYNCHRONOUS, u"Чтение(асинхронное) с заданным интервалом времени");
  res.AddString(IDS_CONNECTION_LOST, u"соединение с сервером потеряно");
  res.AddString(IDS_CONNECT_FAILED, u"не удалось соединиться с сервером: %1");
}

}  // namespace qiro::admin
