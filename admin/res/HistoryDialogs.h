// Dialog templates and strings of the layer's history: the page of the
// history folder (519) and the dialog that creates a history database (107).
#pragma once

#include "platform/mfc/Resources.h"

namespace qiro::admin {

inline constexpr mfc::UINT IDD_HISTORY_ADD_BASE = 107;
inline constexpr mfc::UINT IDD_PPG_OPC_HISTORY = 519;

// The creation dialog.
inline constexpr int IDC_HISTORY_BASE_NAME = 1016;
inline constexpr int IDC_HISTORY_DATA_SOURCE = 1096;
inline constexpr int IDC_HISTORY_GRID_PLACE = 1032;
// The history page (its separator 1032 and placeholder 1033 are those of
// every grid page).
inline constexpr int IDC_HISTORY_CREATE = 1000;
inline constexpr int IDC_HISTORY_CLEAR = 1001;
inline constexpr int IDC_HISTORY_WRITE = 1003;

// "Не удалось создать базу %1 и добавить таблицу %2"
inline constexpr mfc::UINT IDS_HISTORY_BASE_FAILED = 2080;
// "База %1 успешно создана. Таблица %2 добавлена."
inline constexpr mfc::UINT IDS_HISTORY_BASE_CREATED = 2081;

// Adds the templates and strings to `res`.
void AddHistoryResources(mfc::ResourceSet& res);

}  // namespace qiro::admin
