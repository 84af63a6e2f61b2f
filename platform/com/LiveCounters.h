// Process-wide counts of live runtime resources, for tests that check that
// every BSTR, CoTaskMem block, SAFEARRAY and object was given back.
#pragma once

#include <cstdint>

namespace qiro::com {

struct LiveCounts {
  int64_t bstrs = 0;
  int64_t taskMemBlocks = 0;
  int64_t safeArrays = 0;
  int64_t objects = 0;

  bool operator==(const LiveCounts&) const = default;
};

LiveCounts GetLiveCounts();

namespace detail {
void CountObject(int delta);
}

}  // namespace qiro::com
