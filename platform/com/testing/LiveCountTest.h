// GoogleTest fixture: fails a test that leaves BSTRs, CoTaskMem blocks,
// SAFEARRAYs or objects of the COM runtime alive.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/LiveCounters.h"

namespace qiro::com::testing {

inline void PrintTo(const LiveCounts& c, std::ostream* os) {
  *os << "{bstrs " << c.bstrs << ", taskMem " << c.taskMemBlocks << ", safeArrays " << c.safeArrays << ", objects "
      << c.objects << "}";
}

class LiveCountTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = GetLiveCounts(); }
  void TearDown() override { EXPECT_EQ(GetLiveCounts(), baseline_) << "COM resources leaked by this test"; }

 private:
  LiveCounts baseline_;
};

}  // namespace qiro::com::testing
