/*
 * Loads the user interface, map and database libraries one after another and keeps their module
 * handles and root objects in one process-wide record. Each library goes through a load, a
 * handshake and a check of its entry object; the map and database entries are then queried for
 * their root interface. A step that fails undoes only its own library, so a later call carries on
 * from there. Teardown runs the other way, objects before modules.
 */
#include "admin/gisui/AdminLibraries.h"

#include "common/gis/GisLibraries.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {

namespace {

constexpr char16_t kLoadFailed[] = u"Failed to load library";

// One library: loaded, accepted and its entry object delivered; the
// library is freed again on every failure.
bool LoadOne(std::u16string_view file, uint16_t level, win32::HMODULE& module, IUnknown*& entry) {
  win32::HMODULE loaded = LoadModuleLibrary(file);
  if (!loaded) {
    ShowLibraryError(kLoadFailed, file, win32::GetLastError());
    return false;
  }
  void* object = nullptr;
  // A refused handshake adds no box here; only the module has to be freed.
  if (!CheckLibraryApi(file, loaded, &object, level)) {
    win32::FreeLibrary(loaded);
    return false;
  }
  if (!object) {
    ShowLibraryError(kLoadFailed, file, static_cast<win32::DWORD>(E_POINTER));
    win32::FreeLibrary(loaded);
    return false;
  }
  // The outputs are written only on full success, so a failed load leaves the caller's module null
  // and the next attempt tries again.
  module = loaded;
  entry = static_cast<IUnknown*>(object);
  return true;
}

// The root interface of an entry object, which is released.
template <class Root>
bool QueryRoot(std::u16string_view file, win32::HMODULE& module, IUnknown* entry, Root*& root) {
  // Adopt takes over the reference from LoadOne, so the entry is released on success too; the root
  // then lives on its own reference.
  auto held = com::ComPtr<IUnknown>::Adopt(entry);
  HRESULT hr = held->QueryInterface(Root::kIid, reinterpret_cast<void**>(&root));
  if (SUCCEEDED(hr) && root) return true;
  root = nullptr;
  // The entry must be released while its library is still loaded, because the code of its Release
  // lies in that library.
  held.Reset();
  ShowLibraryError(kLoadFailed, file, static_cast<win32::DWORD>(FAILED(hr) ? hr : E_POINTER));
  // The cleared handle makes the next LoadAdminLibraries load this library again rather than skip
  // it with a null root.
  win32::FreeLibrary(std::exchange(module, nullptr));
  return false;
}

}  // namespace

AdminLibraries& TheAdminLibraries() {
  static AdminLibraries libraries;
  return libraries;
}

bool LoadAdminLibraries() {
  AdminLibraries& held = TheAdminLibraries();
  IUnknown* entry = nullptr;
  if (!held.uiModule) {
    if (!LoadOne(gis::kUiLibraryFile, gis::kUiLibraryLevel, held.uiModule, entry)) return false;
    // The entry object is the IUiRoot itself, used as returned.
    held.uiRoot = static_cast<IUiRoot*>(entry);
  }
  if (!held.mapModule) {
    if (!LoadOne(gis::kMapLibraryAdministratorFile, gis::kMapLibraryLevelAdministrator, held.mapModule, entry) ||
        !QueryRoot(gis::kMapLibraryAdministratorFile, held.mapModule, entry, held.gisRoot))
      return false;
  }
  if (!held.databaseModule) {
    if (!LoadOne(gis::kDatabaseLibraryFile, gis::kDatabaseLibraryLevel, held.databaseModule, entry) ||
        !QueryRoot(gis::kDatabaseLibraryFile, held.databaseModule, entry, held.databaseRoot))
      return false;
  }
  return true;
}

void ReleaseAdminLibraries() {
  AdminLibraries& held = TheAdminLibraries();
  // Roots go before their modules, since Release runs code inside them.
  if (held.databaseRoot) held.databaseRoot->Release();
  if (held.gisRoot) held.gisRoot->Release();
  if (held.uiRoot) held.uiRoot->Release();
  for (win32::HMODULE module : {held.databaseModule, held.mapModule, held.uiModule})
    if (module) win32::FreeLibrary(module);
  held = {};
}

bool StartAdminLibraries() {
  if (!LoadAdminLibraries()) return false;
  TheAdminLibraries().uiRoot->Initialize(1);
  return true;
}

}  // namespace qiro::admin
