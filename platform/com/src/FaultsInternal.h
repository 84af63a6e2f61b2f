#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace qiro::com::detail {
// S_OK, or the code of an injected fault (which is then used up).
HRESULT TakeActivationFault(const CLSID& clsid);
HRESULT TakeAdviseFault(const IID& iid);
}  // namespace qiro::com::detail
