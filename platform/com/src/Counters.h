// Internal counting hooks behind GetLiveCounts().
#pragma once

namespace qiro::com::detail {
void CountBstr(int delta);
void CountTaskMem(int delta);
void CountSafeArray(int delta);
}  // namespace qiro::com::detail
