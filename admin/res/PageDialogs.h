// Dialog templates and strings of the pages beside the configuration tree.
#pragma once

#include "platform/mfc/Resources.h"

namespace qiro::admin {

inline constexpr mfc::UINT IDD_PPG_LAYER_LIST = 512;
inline constexpr mfc::UINT IDD_PPG_LAYER = 513;
inline constexpr mfc::UINT IDD_PPG_OPC_FOLDER = 514;
inline constexpr mfc::UINT IDD_PPG_SERVER_TAGS = 515;
inline constexpr mfc::UINT IDD_PPG_OPC_CONFIG = 518;

// Controls of the pages.
inline constexpr int IDC_PPG_OPEN = 1000;
inline constexpr int IDC_PPG_CLOSE = 1001;
inline constexpr int IDC_PPG_ADD = 1002;     // "Сохранить" on the layer page (hidden)
inline constexpr int IDC_PPG_DELETE = 1003;  // "Отменить" on the layer page (hidden)
inline constexpr int IDC_PPG_BROWSE = 1004;
inline constexpr int IDC_PPG_PATH = 1016;
inline constexpr int IDC_PPG_LOGIN = 1019;
inline constexpr int IDC_PPG_PASSWORD = 1020;
inline constexpr int IDC_PPG_SEPARATOR = 1032;
inline constexpr int IDC_PPG_PLACEHOLDER = 1033;
inline constexpr int IDC_PPG_SEPARATOR2 = 1034;
inline constexpr int IDC_PPG_LOGIN_LABEL = 1035;
inline constexpr int IDC_PPG_PASSWORD_LABEL = 1036;
inline constexpr int IDC_PPG_WINDOWS_LOGON = 1080;
inline constexpr int IDC_PPG_USER_LOGON = 1081;
inline constexpr int IDC_PPG_LIST = 1112;
// The server and tags page's buttons.
inline constexpr int IDC_TAGS_ADD = 1000;
inline constexpr int IDC_TAGS_DELETE = 1001;
inline constexpr int IDC_TAGS_TEST = 1002;
inline constexpr int IDC_TAGS_REFRESH = 1003;
inline constexpr int IDC_TAGS_CLEAR = 1004;

// The layer page's path is empty.
inline constexpr mfc::UINT IDS_LAYER_PATH_EMPTY = 2068;
// A port outside 1..65535 on the service parameters page.
inline constexpr mfc::UINT IDS_PORT_OUT_OF_RANGE = 2200;
// The file filter of the certificate and key rows.
inline constexpr mfc::UINT IDS_PEM_FILE_FILTER = 2201;
// A grid cell that does not hold a whole number from %1 to %2.
inline constexpr mfc::UINT IDS_NUMBER_OUT_OF_RANGE = 2202;

// A chosen OPC UA node is already a tag of the server (%1: its browse name).
inline constexpr mfc::UINT IDS_TAG_ALREADY_USED = 2083;
// An OPC UA node whose byte-string identifier cannot be stored unchanged:
// %1 its browse name, %2 the bytes.
inline constexpr mfc::UINT IDS_TAG_ID_NOT_STORABLE = 2104;
// No TagId is left free in the layer: the new tags were not added.
inline constexpr mfc::UINT IDS_NO_FREE_TAG_ID = 2112;
// Questions of the server and tags page (%1: the tag or the server).
inline constexpr mfc::UINT IDS_CLEAR_TAG_QUESTION = 5144;
inline constexpr mfc::UINT IDS_DELETE_TAG_QUESTION = 5145;
inline constexpr mfc::UINT IDS_DELETE_SERVER_QUESTION = 5146;

// Adds the page templates and strings to `res`.
void AddPageResources(mfc::ResourceSet& res);

}  // namespace qiro::admin
