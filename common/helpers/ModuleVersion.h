// The file version of a module of ours.
#pragma once

#include <cstdint>

#include "platform/win32/Types.h"

namespace qiro {

struct ModuleVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
  uint32_t flags = 0;  // kModuleVersionDebug | kModuleVersionRead
};
constexpr uint32_t kModuleVersionDebug = 0x1;  // a debug build
constexpr uint32_t kModuleVersionRead = 0x2;   // the version was read

// Reads the version record of `module` (null: the program). 1 when read,
// 0 otherwise; the record is cleared first.
int GetModuleVersion(win32::HMODULE module, ModuleVersion& version);

}  // namespace qiro
