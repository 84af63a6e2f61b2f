// Run-time libraries: loading from the program folder, the API version
// handshake every GIS library must pass, and the load-error box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/Types.h"

namespace qiro {

// Loads a library by its file name ("QiroLib.dll" -> libqirolib.so): a module
// of that name that is already loaded is loaded again by its full path (one
// more reference); otherwise from the program folder, then, when this code
// runs inside a library elsewhere, from that library's folder. Never changes
// the current directory. Null when it cannot be loaded.
win32::HMODULE LoadModuleLibrary(std::u16string_view fileName);

// The full path LoadModuleLibrary tried last; empty before the first try.
std::u16string LastLibraryPath();

// The error box (through the message-box sink: the service logs it, the
// administrator shows it):
//   <message>: <file>[\nError <code>[: <system text>]][\nPath: <LastLibraryPath>]
//   \nThis module: <path of the module holding this code>
// titled with that module's file name; task-modal, error icon.
void ShowLibraryError(std::u16string_view message, std::u16string_view fileName, win32::DWORD errorCode);

// A library's API version word: bits 0-11 its API level, bits 12-15 the
// build tag: 0x1 for a release build, with bit 15 (0x9) for a debug build.
// Libraries export
//   uint16_t DllGetApiVersion();
//   int32_t  DllGetApiEntry(void** entry, uint16_t x);   // 0: success
using DllGetApiVersionFn = uint16_t (*)();
using DllGetApiEntryFn = int32_t (*)(void** entry, uint16_t x);

// The handshake with a required level `required` (272, 293, 258 ...): the
// caller expects the build tag of its own build type (a debug caller asks
// with bit 15). x = v XOR expected; a tag mismatch is "Debug/Release
// conflict" (bit 15) or "C++ Run-Time conflict"; a lower level, a missing
// export or a failing DllGetApiEntry(entry, x) is "Library is obsolette".
// 1 with the entry object delivered, else 0 after the error box.
int CheckLibraryApi(std::u16string_view fileName, win32::HMODULE module, void** entry, uint16_t required);

}  // namespace qiro

namespace qiro::test {
void SetLastLibraryPath(std::u16string path);
}  // namespace qiro::test
