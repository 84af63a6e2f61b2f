// Test hooks of the GIS stand-in libraries: extra exports that tests look up
// by name in libqirolib.so and libqb.so (dlsym), next to the library API.
//
// Failure names: "WriteItem", "ReadItem", "UpdateRecord", "GetState",
// "OpenLayer", "GetMapObjects", "GetDatabases", "AddDatabase", "ItemById",
// "GetDatabase", "RemoveDatabase" (map library); "Open", "WriteRecord",
// "AppendRecord", "CreateTableDefinition", "CreateTable", "GetQueries",
// "AddQuery", "GetStructure", "AddQueryTable", "AddQueryField",
// "SetKeyField", "Finish" (database library). The next `times` calls fail
// with `hr`; with hr = S_OK they answer "not done" (out flag 0, null
// object, or for GetState a dead layer) instead.
#pragma once

#include <cstdint>

extern "C" {

// ---- libqirolib.so --------------------------------------------------------
// Marks the layer whose GetPath is `path` dead (GetState answers 0) or alive.
void QiroLibTest_SetLayerAlive(const char* path, int alive);
// The next ChooseLayerFile answers `path` (UTF-16, NUL-terminated) without
// a dialog; null: it answers 0 (nothing chosen). Without a script it shows
// the program's file dialog (platform/mfc), or answers 0 in a program
// without the window layer.
void QiroLibTest_ScriptChooseLayerFile(const char16_t* path);
void QiroLibTest_FailNext(const char* operation, int times, int32_t hr);
// Forgets every hook setting.
void QiroLibTest_Reset();

// ---- libqb.so -------------------------------------------------------------
void QbTest_FailNext(const char* operation, int times, int32_t hr);
void QbTest_Reset();
}

using QiroLibTest_SetLayerAliveFn = void (*)(const char*, int);
using QiroLibTest_ScriptChooseLayerFileFn = void (*)(const char16_t*);
using QiroGisTest_FailNextFn = void (*)(const char*, int, int32_t);
using QiroGisTest_ResetFn = void (*)();
