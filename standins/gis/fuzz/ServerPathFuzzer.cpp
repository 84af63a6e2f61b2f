// Layer paths come from configuration files: parsing must never fail badly,
// and the display form must never carry the login.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standins/gis/store/Names.h"
#include "standins/gis/store/Places.h"
#include "standins/gis/store/Sqlite.h"

using namespace qiro::gisstore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseServerPath(path);
  std::string display = PathForDisplay(path);
  if (parsed) {
    if (parsed->host.find('@') != std::string::npos || parsed->host.find('/') != std::string::npos) std::abort();
    if (display != parsed->Display()) std::abort();
    // The display form parses again to the same place, without a login.
    auto again = ParseServerPath(display);
    if (!again || again->hasLogin || again->host != parsed->host || again->rest != parsed->rest) std::abort();
    try {
      MapServerPath(Places{"/nonexistent"}, *parsed);
    } catch (const StoreError&) {}
  }
  try {
    SplitTableName(path);
  } catch (const StoreError&) {}
  return 0;
}
