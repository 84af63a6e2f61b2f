// The account list of server layers: every line is an account of one of the
// two forms, within the hash cost bound, or no account at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standins/gis/store/Places.h"

using namespace qiro::gisstore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view list(reinterpret_cast<const char*>(data), size);
  while (!list.empty()) {
    const size_t end = list.find('\n');
    const std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    const auto entry = ParseAccountLine(line);
    if (!entry) continue;
    if (entry->user.empty() || entry->user.find_first_of(" \t\r\n\v\f") != std::string::npos) __builtin_trap();
    if (entry->osLogin ? entry->iterations != 0
                       : entry->iterations < 1 || entry->iterations > kMaxHashIterations || entry->salt.empty() ||
                             entry->hash.size() != 32)
      __builtin_trap();
  }
  return 0;
}
