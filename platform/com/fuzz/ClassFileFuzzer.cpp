// The class registry file ("etc/qiro/com-classes.json"): any text gives
// either no classes or only complete ones.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/src/ClassRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiro::com;
  const auto records = detail::ParseClassRegistryText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!records) return 0;
  for (const detail::ClassRecord& r : *records)
    if (r.registration.clsid == GUID_NULL || r.module.empty() || r.symbol.empty() ||
        (r.registration.contexts & ~DWORD(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) != 0)
      __builtin_trap();
  return 0;
}
