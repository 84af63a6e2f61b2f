// Dialog templates and texts of the add-server dialog, its pages and the
// tag browsers (Russian), registered with the program's resources.
#pragma once

#include "platform/mfc/Types.h"

namespace qiro::admin {

inline constexpr mfc::UINT IDD_OPCDA_SERVER = 269;
inline constexpr mfc::UINT IDD_OPCDA_SERVER_TAGS = 272;
inline constexpr mfc::UINT IDD_OPC_SERVER_ADD = 274;
inline constexpr mfc::UINT IDD_REST_SERVER = 276;
inline constexpr mfc::UINT IDD_REST_SERVER_TAGS = 277;
inline constexpr mfc::UINT IDD_OPCUA_SERVER = 516;
inline constexpr mfc::UINT IDD_OPCUA_SERVER_TAGS = 517;

// The REST data service of the "OPC WEB" page, the one whose host the REST
// client uses.
inline constexpr char16_t kRestServiceName[] = u"QiroGIS Telemetry";

// "Не удалось соединиться с сервером %1."
inline constexpr mfc::UINT IDS_CANNOT_CONNECT_SERVER = 2079;
// Log lines of a REST server URL that does not name the service's endpoint
// (%1 the URL, %2 the endpoint): another scheme, host or port.
inline constexpr mfc::UINT IDS_REST_URL_OTHER_SCHEME = 2105;
inline constexpr mfc::UINT IDS_REST_URL_OTHER_HOST = 2106;
inline constexpr mfc::UINT IDS_REST_URL_OTHER_PORT = 2107;
// Why a user-name login was not tried: the server takes the password only
// in clear text without credential encryption (after a failed connect, and
// on the OPC UA page when that combination is chosen).
inline constexpr mfc::UINT IDS_PASSWORD_NOT_SENT = 2210;
inline constexpr mfc::UINT IDS_PASSWORD_WOULD_NOT_BE_SENT = 2211;

// Controls.
inline constexpr int IDC_REFRESH = 1000;  // DA: "Обновить"; UA: discovery "..."
inline constexpr int IDC_SERVER_TABS = 1002;
inline constexpr int IDC_READ_PROPERTIES = 1003;
inline constexpr int IDC_VALUE_ARRAY = 1005;
inline constexpr int IDC_HOST = 1016;  // DA host; UA server URI; REST service URL; tag browser: element count
inline constexpr int IDC_USER = 1017;
inline constexpr int IDC_PASSWORD = 1018;
inline constexpr int IDC_DOMAIN = 1019;
inline constexpr int IDC_PROGID = 1020;
inline constexpr int IDC_GRID_PLACE = 1032;
inline constexpr int IDC_LOCAL = 1080;
inline constexpr int IDC_REMOTE = 1081;
inline constexpr int IDC_AUTHORISED = 1083;
inline constexpr int IDC_ANONYMOUS = 1084;
inline constexpr int IDC_FROM_LIST = 1086;
inline constexpr int IDC_TYPED_PROGID = 1087;
inline constexpr int IDC_SERVER_LIST = 1096;  // DA servers; REST service
inline constexpr int IDC_DATA_SOURCE = 1097;
inline constexpr int IDC_TAG_TREE = 1128;
inline constexpr int IDC_ARRAY_SPIN = 1136;
inline constexpr int IDC_PROPERTY_GRID = 1208;

// Registers the templates and texts under the program's module (once).
void RegisterServerDialogResources();

}  // namespace qiro::admin
