// The three GIS libraries of the administrator (user interface, map,
// database), loaded once at start-up with their version handshake and kept
// with their root objects for the rest of the process.
#pragma once

#include "common/gis/GisMap.h"
#include "common/gis/GisUi.h"
#include "platform/win32/Types.h"

namespace qiro::admin {

struct AdminLibraries {
  win32::HMODULE uiModule = nullptr;
  win32::HMODULE mapModule = nullptr;
  win32::HMODULE databaseModule = nullptr;
  // Held for the process's life, never released.
  IUiRoot* uiRoot = nullptr;
  IGisRoot* gisRoot = nullptr;
  IDatabaseRoot* databaseRoot = nullptr;
};

// The process-wide libraries and roots.
AdminLibraries& TheAdminLibraries();
// Shorthands for the windows: the roots exist once the start-up succeeded.
inline IUiRoot* GisUiRoot() { return TheAdminLibraries().uiRoot; }

// Loads "qiroui.dll" (level 272; its entry object is the IUiRoot),
// "QiroLib.dll" (293; asked for IGisRoot) and "Qb.dll" (258; asked for
// IDatabaseRoot) in this order; a library already held is not loaded again.
// A failure shows one error box ("Failed to load library" with the load
// error, a failing query's result or E_POINTER for a missing entry object;
// the handshake's own box otherwise), frees the library loaded in that step
// and answers false.
bool LoadAdminLibraries();
// LoadAdminLibraries, then IUiRoot::Initialize(1).
bool StartAdminLibraries();
// Releases the roots and frees the libraries, so that the next start loads
// them anew. The program never calls it (it keeps them to the end); a test
// that starts the program more than once in one process does.
void ReleaseAdminLibraries();

}  // namespace qiro::admin
