// Feeds arbitrary bytes to the configuration reader: it may reject them,
// but only with ConfigError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standins/opcda-sim/SimConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qiro::opcdasim::ParseSimConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qiro::opcdasim::ConfigError&) {}
  return 0;
}
