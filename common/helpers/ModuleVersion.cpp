/*
 * Copies a module's version record into the program's own struct, which is cleared first so that a
 * failed read leaves zeros and no kModuleVersionRead flag.
 */
#include "common/helpers/ModuleVersion.h"

#include "platform/win32/Modules.h"

namespace qiro {

int GetModuleVersion(win32::HMODULE module, ModuleVersion& version) {
  version = ModuleVersion{};
  win32::VersionRecord record{};
  if (!win32::GetModuleVersionRecord(module, &record)) return 0;
  version.major = record.major;
  version.minor = record.minor;
  version.build = record.build;
  version.revision = record.revision;
  version.flags = (record.flags & win32::VERSION_FLAG_DEBUG ? kModuleVersionDebug : 0) | kModuleVersionRead;
  return 1;
}

}  // namespace qiro
