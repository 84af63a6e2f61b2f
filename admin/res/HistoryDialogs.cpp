/*
 * Describes the dialog that creates a history database and the page of the history folder, and
 * adds both to the caller's resource set with the two messages for the outcome of a creation. The
 * templates are built by value from small helpers that turn a position and size into the corner
 * rectangle a dialog item stores. Both leave a control without WS_VISIBLE to mark out an area, so
 * its rectangle matters although the control does not show.
 */
#include "admin/res/HistoryDialogs.h"

#include "admin/res/DialogItems.h"
#include "admin/res/PageDialogs.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

namespace {

using namespace mfc;

// A control at x, y of width w and height h (dialog units).
DialogItem At(const char16_t* cls, int id, std::u16string text, DWORD style, int x, int y, int w, int h,
              DWORD exStyle = 0) {
  // Converts width and height to right and bottom: 156, 16, 230, 14 becomes {156, 16, 386, 30}.
  // Visibility is not added here, so a caller that leaves out WS_VISIBLE gets a hidden control.
  return DialogControl(cls, id, std::move(text), style, RECT{x, y, x + w, y + h}, exStyle);
}

// Labels share the id -1, which means none of them can be found by id.
DialogItem Label(std::u16string text, int x, int y, int w, int h) {
  return At(kStaticClass, -1, std::move(text), SS_LEFT | WS_VISIBLE, x, y, w, h);
}

DialogTemplate AddBaseDialog() {
  DialogTemplate d;
  d.id = IDD_HISTORY_ADD_BASE;
  d.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"Создание базы данных для записи журнала событий";
  d.font = DialogFont{};
  d.rect = {0, 0, 393, 246};
  // The grid place stays hidden and spans 7 to 386 across and 80 to 217 down, ending at the right
  // edge shared by the edit, the combo box and Cancel. The combo box's height of 100 includes its
  // dropped list, not just the closed field.
  d.items = {
      // The labels are wider and the name's edit lines up with the combo box,
      // so that the labels' whole texts fit in the toolkit's font.
      Label(u"Имя создаваемой базы данных", 7, 18, 145, 8),
      At(kEditClass, IDC_HISTORY_BASE_NAME, u"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 156, 16, 230, 14,
         WS_EX_CLIENTEDGE),
      Label(u"Источник даных создаваемых таблиц", 7, 39, 145, 8),
      At(kComboBoxClass, IDC_HISTORY_DATA_SOURCE, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_VISIBLE | WS_TABSTOP, 156, 37,
         230, 100),
      Label(u"Таблицы и определения полей:", 7, 65, 200, 8),
      At(kStaticClass, IDC_HISTORY_GRID_PLACE, u"", SS_LEFT, 7, 80, 379, 137),
      At(kButtonClass, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 279, 225, 50, 14),
      At(kButtonClass, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 336, 225, 50, 14),
  };
  return d;
}

DialogTemplate HistoryPage() {
  DialogTemplate d;
  d.id = IDD_PPG_OPC_HISTORY;
  // WS_CHILD and DS_CONTROL make this a page inside another window, whereas the creation dialog is
  // a popup of its own.
  d.style = DS_SETFONT | DS_CONTROL | WS_CHILD | WS_CAPTION;
  d.caption = u"Журнал событий";
  d.font = DialogFont{};
  d.rect = {0, 0, 300, 180};
  // The hidden placeholder starts at 76, below the Create button's end at 67, and its 104 units
  // reach the page's bottom at 180.
  d.items = {
      At(kButtonClass, IDC_HISTORY_CLEAR, u"Очистить", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 240, 4, 54, 14),
      At(kStaticClass, IDC_PPG_SEPARATOR, u"", SS_ETCHEDHORZ | WS_VISIBLE, 0, 25, 299, 1),
      At(kButtonClass, IDC_HISTORY_WRITE, u"Записывать в журнал историю значений тегов OPC серверов",
         BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 8, 35, 285, 10),
      Label(u"Новая база данных:", 7, 56, 70, 8),
      At(kButtonClass, IDC_HISTORY_CREATE, u"Создать...", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 83, 53, 54, 14),
      At(kStaticClass, IDC_PPG_PLACEHOLDER, u"", SS_LEFT, 0, 76, 299, 104),
  };
  return d;
}

}  // namespace

// Has no guard against a second call; RegisterAdminResources calls it inside its one-time block.
void AddHistoryResources(ResourceSet& res) {
  res.AddDialog(AddBaseDialog());
  res.AddDialog(HistoryPage());
  res.AddString(IDS_HISTORY_BASE_FAILED, u"Не удалось создать базу %1 и добавить таблицу %2");
  res.AddString(IDS_HISTORY_BASE_CREATED, u"База %1 успешно создана. Таблица %2 добавлена.");
}

}  // namespace qiro::admin
