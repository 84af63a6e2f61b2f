// Modules: the program's own path, run-time libraries on dlopen, and the
// version record every module of ours carries.
//
// A requested "Name.dll" maps to "lib<name lower-case>.so" in the program
// folder; libraries find their own dependencies through RUNPATH $ORIGIN, so
// nothing ever changes the current directory to load one.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/Types.h"

namespace qiro::win32 {

using FARPROC = void (*)();

// The full path of a module; null: the program (/proc/self/exe, or the test
// override). Empty with ERROR_INVALID_HANDLE for an unknown module.
std::u16string GetModuleFileNameW(HMODULE module);
// The program folder, without a trailing '/'.
std::u16string GetProgramFolder();

// null: the program. Otherwise a library already loaded into the process,
// matched by the file name its name maps to (or by its full path). Takes no
// reference. Null (ERROR_MOD_NOT_FOUND) when none is loaded.
HMODULE GetModuleHandleW(LPCWSTR name);
// The module holding the code or data at `address` (no reference taken).
HMODULE GetModuleHandleFromAddress(const void* address);

// An absolute path is loaded as it is; a bare name is mapped and loaded from
// the program folder. One more reference per call. Null on failure:
// ERROR_MOD_NOT_FOUND when there is no such file, ERROR_BAD_EXE_FORMAT when
// the file is not a loadable library (or its own dependencies are missing).
HMODULE LoadLibraryW(LPCWSTR path);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// "qiroopcda.dll" -> "libqiroopcda.so", "QiroLib.dll" -> "libqirolib.so";
// a name that already ends in ".so" stays; any other name gets the "lib"
// prefix and the ".so" suffix after lower-casing.
std::u16string LibraryFileName(std::u16string_view name);

// ---- version records --------------------------------------------------------
// Each module of ours carries one record as an ELF note (owner "QIRO"),
// generated from the project version by CMake (qiro_module_version in
// cmake/Qiro.cmake).
struct VersionRecord {
  uint32_t magic;  // kVersionRecordMagic
  uint16_t major;
  uint16_t minor;
  uint16_t build;
  uint16_t revision;
  uint32_t flags;  // VERSION_FLAG_DEBUG for a debug build
};
constexpr uint32_t kVersionRecordMagic = 0x5149524Fu;  // "QIRO"
constexpr uint32_t VERSION_FLAG_DEBUG = 0x1;

// The record of the module itself (null: the program); FALSE
// (ERROR_MOD_NOT_FOUND) when it carries none.
BOOL GetModuleVersionRecord(HMODULE module, VersionRecord* record);

}  // namespace qiro::win32

namespace qiro::win32::test {
// Overrides the program path that GetModuleFileNameW(nullptr) and the
// program folder report (empty: the real one).
void SetProgramPath(const std::u16string& path);
}  // namespace qiro::win32::test
