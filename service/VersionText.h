// The program's version as the log shows it.
#pragma once

#include <string>

#include "common/helpers/ModuleVersion.h"

namespace qiro::service {

// "%d.%d.%d.%d", then "u", then "d" for a debug build, then ".x64" when the
// version was read: 10.0.0.1u.x64.
std::u16string FormatVersionText(const ModuleVersion& version);

// "QiroOPCService/" and the version text of the program.
std::u16string ProgramVersionBanner();

}  // namespace qiro::service
