// Test hooks of the stand-in user-interface library (libqiroui.so): extra
// exports that tests look up by name (dlsym), next to the library API.
#pragma once

#include <cstdint>

#include "common/gis/GisUi.h"

extern "C" {

using QiroUiTest_CallFn = void (*)(void* context, const char* call);
using QiroUiTest_NotifyFn = void (*)(void* context, GridNotifyInfo* info);

// The version word DllGetApiVersion answers and the version IUiRoot::GetVersion
// answers; 0 restores the built one.
void QiroUiTest_SetApiVersion(uint16_t versionWord, uint16_t uiVersion);
// DllGetApiEntry succeeds with a null entry object.
void QiroUiTest_SetNullEntry(int nullEntry);
// Every IUiRoot call, as text ("Initialize(1)", "CreateImageListEx(100,16,0,FF00FF,13)" ...).
void QiroUiTest_RecordCalls(QiroUiTest_CallFn record, void* context);

// The user's actions on a grid object; 1 when the cell took them.
int QiroUiTest_UserEdit(IUnknown* grid, int row, int column, const char16_t* text);
// Opens the list (DropDown to the parent) and chooses the entry of that text.
int QiroUiTest_UserChoose(IUnknown* grid, int row, int column, const char16_t* entry);
int QiroUiTest_UserToggle(IUnknown* grid, int row, int column);
int QiroUiTest_UserPress(IUnknown* grid, int row, int column);
// Where notifications of a grid without a window go (its DropDown list is a
// message-only window taking CB_RESETCONTENT and CB_ADDSTRING).
void QiroUiTest_SetNotifySink(IUnknown* grid, QiroUiTest_NotifyFn sink, void* context);
// The text a cell shows (its window's, or the model's without one); the
// result is the text's length, -1 for a bad grid.
int QiroUiTest_DisplayText(IUnknown* grid, int row, int column, char16_t* buffer, int capacity);
}
