// The administrator's own resources (Russian): string table, menus and
// dialog templates, registered as the program's resources at start-up.
#pragma once

#include "platform/mfc/Types.h"

namespace qiro::admin {

// Resource ids.
inline constexpr mfc::UINT IDR_MAINFRAME = 128;
inline constexpr mfc::UINT IDD_ABOUTBOX = 100;
inline constexpr mfc::UINT IDC_ABOUT_PRODUCT = 1032;
inline constexpr mfc::UINT IDC_ABOUT_VERSION = 1033;
inline constexpr mfc::UINT IDC_ABOUT_PUBLISHER = 1034;
// The application's title (AFX_IDS_APP_TITLE).
inline constexpr mfc::UINT IDS_APP_TITLE = 0xE000;
// The framework's "help cannot be started" message (AFX_IDP_FAILED_TO_LAUNCH_HELP).
inline constexpr mfc::UINT IDP_FAILED_TO_LAUNCH_HELP = 61703;
inline constexpr mfc::UINT ID_HELP_FINDER = 0xE143;
// Bitmap strips of 16-pixel images, magenta transparent: the tree and the
// lists (12 images), and two small strips (1 and 3 images).
inline constexpr mfc::UINT IDB_TREE_IMAGES = 100;
inline constexpr mfc::UINT IDB_SMALL_IMAGE = 102;
inline constexpr mfc::UINT IDB_STATE_IMAGES = 103;
// Menu of popups: index 2 is the log's context menu.
inline constexpr mfc::UINT IDM_POPUPS = 100;
// Sizing cursors of the bars' edges.
inline constexpr mfc::UINT IDC_SIZE_NS = 100;
inline constexpr mfc::UINT IDC_SIZE_WE = 101;

// The message boxes' buttons: OK, Cancel, Yes, No.
inline constexpr mfc::UINT IDS_BUTTON_OK = 2120;
inline constexpr mfc::UINT IDS_BUTTON_CANCEL = 2121;
inline constexpr mfc::UINT IDS_BUTTON_YES = 2122;
inline constexpr mfc::UINT IDS_BUTTON_NO = 2123;

// Registers the resources under the program's module (once).
void RegisterAdminResources();

}  // namespace qiro::admin
