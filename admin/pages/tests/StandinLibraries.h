// The GIS stand-in libraries beside the test program, started once, and the
// user-interface library's test hooks (the user's edits of a grid).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "admin/gisui/AdminLibraries.h"
#include "admin/gisui/GisUiServices.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "standins/gis/GisTestHooks.h"
#include "standins/gis/qiroui/QiroUiTestHooks.h"

namespace qiro::admin::testing {

inline void* LibraryHandle(const char* file) {
  std::string path = text::Utf16ToUtf8(win32::GetProgramFolder()) + "/" + file;
  return dlopen(path.c_str(), RTLD_NOW);
}

template <class F>
F Hook(const char* file, const char* name) {
  return reinterpret_cast<F>(dlsym(LibraryHandle(file), name));
}

// Loads and starts the three libraries (once per process).
inline bool StartLibraries() {
  static const bool started = StartAdminLibraries();
  return started;
}

inline com::ComPtr<IPropertyGrid> NewGrid() {
  com::ComPtr<IPropertyGrid> grid;
  CreateGisPropertyGrid(grid);
  return grid;
}

inline bool UserEdit(IUnknown* grid, int row, int column, const char16_t* text) {
  return Hook<decltype(&QiroUiTest_UserEdit)>("libqiroui.so", "QiroUiTest_UserEdit")(grid, row, column, text) != 0;
}
// Opens the cell's list (the page fills it) and chooses the entry `entry`.
inline bool UserChoose(IUnknown* grid, int row, int column, const char16_t* entry) {
  return Hook<decltype(&QiroUiTest_UserChoose)>("libqiroui.so", "QiroUiTest_UserChoose")(grid, row, column, entry) != 0;
}
inline bool UserToggle(IUnknown* grid, int row, int column) {
  return Hook<decltype(&QiroUiTest_UserToggle)>("libqiroui.so", "QiroUiTest_UserToggle")(grid, row, column) != 0;
}
inline bool UserPress(IUnknown* grid, int row, int column) {
  return Hook<decltype(&QiroUiTest_UserPress)>("libqiroui.so", "QiroUiTest_UserPress")(grid, row, column) != 0;
}
// The next ChooseLayerFile of the map library answers `path` (null: nothing).
inline void ScriptChooseLayerFile(const char16_t* path) {
  Hook<QiroLibTest_ScriptChooseLayerFileFn>("libqirolib.so", "QiroLibTest_ScriptChooseLayerFile")(path);
}

// The next `times` calls of `operation` of the map library fail with `hr`.
inline void FailNextMapCall(const char* operation, int times, int32_t hr) {
  Hook<QiroGisTest_FailNextFn>("libqirolib.so", "QiroLibTest_FailNext")(operation, times, hr);
}

// The next `times` calls of `operation` of the database library fail with
// `hr` (S_OK: they answer "done" with no object).
inline void FailNextDatabaseCall(const char* operation, int times, int32_t hr) {
  Hook<QiroGisTest_FailNextFn>("libqb.so", "QbTest_FailNext")(operation, times, hr);
}

}  // namespace qiro::admin::testing
