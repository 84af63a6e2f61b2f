/*
 * Keeps process-wide atomic tallies of live BSTRs, task memory blocks, safe arrays and objects,
 * changed by signed deltas from the Count functions.
 */
#include "platform/com/LiveCounters.h"

#include <atomic>

#include "platform/com/src/Counters.h"

namespace qiro::com {
namespace {
std::atomic<int64_t> gBstrs{0}, gTaskMem{0}, gSafeArrays{0}, gObjects{0};
}

// Each counter is loaded separately, so the four numbers may not belong to one instant.
LiveCounts GetLiveCounts() {
  LiveCounts c;
  c.bstrs = gBstrs.load();
  c.taskMemBlocks = gTaskMem.load();
  c.safeArrays = gSafeArrays.load();
  c.objects = gObjects.load();
  return c;
}

namespace detail {
void CountObject(int delta) { gObjects += delta; }
void CountBstr(int delta) { gBstrs += delta; }
void CountTaskMem(int delta) { gTaskMem += delta; }
void CountSafeArray(int delta) { gSafeArrays += delta; }
}  // namespace detail

}  // namespace qiro::com
