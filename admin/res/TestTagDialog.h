// The template and texts of the test-tag window.
#pragma once

#include "platform/mfc/Resources.h"

namespace qiro::admin {

inline constexpr mfc::UINT IDD_OPC_TEST_TAG = 275;

// Controls of the test-tag window.
inline constexpr int IDC_TEST_START = 1000;
inline constexpr int IDC_TEST_STOP = 1002;
inline constexpr int IDC_TEST_PERIOD = 1017;
inline constexpr int IDC_TEST_PARAMETERS = 1032;  // placeholder of the parameter grid
inline constexpr int IDC_TEST_REPLY = 1033;       // placeholder of the reply grid
inline constexpr int IDC_TEST_SEPARATOR = 1034;
inline constexpr int IDC_TEST_READ_MODE = 1096;

// The read modes' entries.
inline constexpr mfc::UINT IDS_READ_SUBSCRIPTION = 5140;
inline constexpr mfc::UINT IDS_READ_BLOCKING = 5141;
inline constexpr mfc::UINT IDS_READ_ASYNCHRONOUS = 5142;
// Shown beside the status of the last value once the server is gone.
inline constexpr mfc::UINT IDS_CONNECTION_LOST = 5152;
// Shown beside the status of a connect that failed (%1: the status's name).
inline constexpr mfc::UINT IDS_CONNECT_FAILED = 5153;

// Adds the template and its strings to `res`.
void AddTestTagResources(mfc::ResourceSet& res);

}  // namespace qiro::admin
