// Fault injection for tests: make the next activations or Advise calls fail
// with a chosen code.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace qiro::com {

// The next `times` activations of `clsid` (GUID_NULL: of any class) fail
// with `hr` (times < 0: until cleared).
void InjectActivationFault(const CLSID& clsid, HRESULT hr, int times = 1);
// The next `times` Advise calls on connection points of `iid` (GUID_NULL:
// of any interface) fail with `hr`.
void InjectAdviseFault(const IID& iid, HRESULT hr, int times = 1);
void ClearInjectedFaults();

}  // namespace qiro::com
