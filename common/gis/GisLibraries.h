// Loading the GIS libraries: from the program folder, accepted only after
// the API version handshake, with the entry object asked for its root
// interface.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/gis/GisMap.h"
#include "platform/win32/Types.h"

namespace qiro::gis {

// API levels the callers require.
inline constexpr uint16_t kMapLibraryLevelService = 262;
inline constexpr uint16_t kMapLibraryLevelAdministrator = 293;
inline constexpr uint16_t kDatabaseLibraryLevel = 258;

// The file names the callers load them by.
inline constexpr char16_t kMapLibraryServiceFile[] = u"qirolib.dll";
inline constexpr char16_t kMapLibraryAdministratorFile[] = u"QiroLib.dll";
inline constexpr char16_t kDatabaseLibraryFile[] = u"Qb.dll";

// A loaded and accepted library with its root object. Release the root
// before freeing the module: its code lives there.
template <class Root>
struct GisLibrary {
  win32::HMODULE module = nullptr;
  qiro::com::ComPtr<Root> root;
  explicit operator bool() const { return static_cast<bool>(root); }
};

enum class GisLoadResult {
  Loaded,
  // LoadModuleLibrary failed; GetLastError has the code. The caller reports
  // it ("Failed to load library", its error box or its log).
  NotLoaded,
  // The handshake failed (CheckLibraryApi has reported it) or the entry
  // object lacks the root interface; the library was freed again.
  Rejected,
};

// LoadModuleLibrary, then CheckLibraryApi with `level`, then QueryInterface
// of the entry object for the root interface.
GisLoadResult LoadMapLibrary(std::u16string_view file, uint16_t level, GisLibrary<IGisRoot>& library);
GisLoadResult LoadDatabaseLibrary(std::u16string_view file, uint16_t level, GisLibrary<IDatabaseRoot>& library);

}  // namespace qiro::gis
