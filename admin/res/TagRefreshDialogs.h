// The progress dialog of the OPC UA tag refresh and the refresh's questions.
#pragma once

#include "platform/mfc/Resources.h"

namespace qiro::admin {

// "Cбор информации по тегам...": progress bar and "Отмена".
inline constexpr mfc::UINT IDD_TAG_PROGRESS = 521;
inline constexpr int IDC_TAG_PROGRESS_BAR = 1160;

// "Описание тега \"%1\" изменилось на \"%2\". Обновить данные?"
inline constexpr mfc::UINT IDS_TAG_DESCRIPTION_CHANGED = 5143;
// "Тег \"%1\" не найден на сервере. Удалить тег?"
inline constexpr mfc::UINT IDS_TAG_NOT_FOUND = 5147;
// The log line of a check that ended on an error: %1 the error.
inline constexpr mfc::UINT IDS_TAG_CHECK_FAILED = 2108;

// Adds the template and strings to `res`.
void AddTagRefreshResources(mfc::ResourceSet& res);

}  // namespace qiro::admin
