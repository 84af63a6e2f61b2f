// Internal view of the class registry for the rest of the runtime.
#pragma once

#include <string_view>

#include "platform/com/Guid.h"

namespace qiro::com::detail {
bool FindClassByProgId(std::u16string_view progId, CLSID& clsid);
}
