// Fuzzes the endpoint URL parser with what a configuration or a server's
// endpoint list may hold; a parsed URL must be usable as it says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "opcua/internal/Transport.h"

using namespace qiro::opcua;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EndpointUrl url;
  if (parseEndpointUrl(std::string_view(reinterpret_cast<const char*>(data), size), url).isBad()) return 0;
  if (url.host.empty() || url.port == 0 || (!url.path.empty() && url.path.front() != '/')) abort();
  return 0;
}
