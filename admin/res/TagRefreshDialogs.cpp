/*
 * Builds the progress dialog and the three message texts of the tag refresh in code and puts them
 * into the caller's resource set under the header's ids.
 */
#include "admin/res/TagRefreshDialogs.h"

#include "admin/res/DialogItems.h"
#include "platform/mfc/Constants.h"

namespace qiro::admin {

using namespace mfc;

void AddTagRefreshResources(ResourceSet& res) {
  DialogTemplate d;
  d.id = IDD_TAG_PROGRESS;
  d.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"Cбор информации по тегам...";
  d.font = DialogFont{};
  d.rect = {0, 0, 220, 50};
  // Rectangles are left, top, right, bottom. The button spans 82 to 138, which leaves 82 units on
  // either side in the 220 wide dialog.
  d.items = {
      DialogControl(kProgressClass, IDC_TAG_PROGRESS_BAR, u"", WS_VISIBLE | WS_BORDER, {8, 8, 212, 20}),
      DialogControl(kButtonClass, IDCANCEL, u"Отмена", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, {82, 28, 138, 42}),
  };
  res.AddDialog(std::move(d));

  res.AddString(IDS_TAG_DESCRIPTION_CHANGED, u"Описание тега \"%1\" изменилось на \"%2\". Обновить данные?");
  res.AddString(IDS_TAG_NOT_FOUND, u"Тег \"%1\" не найден на сервере. Удалить тег?");
  res.AddString(IDS_TAG_CHECK_FAILED, u"Сбор информации по тегам прерван: %1");
}

}  // namespace qiro::admin
