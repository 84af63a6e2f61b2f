/*
 * Turns a library file into a root object in three steps, load, API check and interface query, and
 * undoes the load when a later step fails. The two exported functions differ only in the root
 * interface they ask for.
 */
#include "common/gis/GisLibraries.h"

#include "common/helpers/LibraryLoader.h"
#include "platform/win32/Modules.h"

namespace qiro::gis {

namespace {

template <class Root>
GisLoadResult Load(std::u16string_view file, uint16_t level, GisLibrary<Root>& library) {
  library = {};
  win32::HMODULE module = LoadModuleLibrary(file);
  if (!module) return GisLoadResult::NotLoaded;
  qiro::com::ComPtr<IUnknown> entry;
  if (CheckLibraryApi(file, module, entry.ReleaseAndGetVoidAddressOf(), level)) {
    if (auto root = entry.As<Root>()) {
      library.module = module;
      library.root = std::move(root);
      return GisLoadResult::Loaded;
    }
    ShowLibraryError(u"Library is obsolette", file, 0);
  }
  // The entry object's code lives in the module, so its reference must go before FreeLibrary.
  entry.Reset();
  win32::FreeLibrary(module);
  return GisLoadResult::Rejected;
}

}  // namespace

GisLoadResult LoadMapLibrary(std::u16string_view file, uint16_t level, GisLibrary<IGisRoot>& library) {
  return Load(file, level, library);
}

GisLoadResult LoadDatabaseLibrary(std::u16string_view file, uint16_t level, GisLibrary<IDatabaseRoot>& library) {
  return Load(file, level, library);
}

}  // namespace qiro::gis
