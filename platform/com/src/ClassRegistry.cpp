#include "platform/com/src/ClassRegistry.h"

namespace qiro::com::detail {
bool FindClassByProgId(std::u16string_view, CLSID&) { return false; }
}  // namespace qiro::com::detail
