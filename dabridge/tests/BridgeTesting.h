// Fixture of the bridge tests: the simulated servers of the plant
// configuration, a captured log, a virtual clock (AddItems waits cost
// nothing) and leak checks of the runtime and the simulator.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dabridge/qiroopcda.h"
#include "platform/com/LiveCounters.h"
#include "platform/com/Variant.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::opcda::testing {

// What one data-change callback carried (copied during the call).
struct SeenChange {
  uint32_t transactionId = 0;
  uint32_t groupHandle = 0;
  uint32_t unused = 0;
  void* user = nullptr;
  std::vector<uint32_t> clientHandles;
  std::vector<com::Variant> values;
  std::vector<uint16_t> qualities;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
  // Lines logged since the last call.
  std::vector<std::u16string> TakeLog();
  bool Logged(std::u16string_view line) const;
  // A line that starts with `start` (what follows depends on the machine).
  bool LoggedStart(std::u16string_view start) const;
  static void Pump();

  // A local connection to `progId` with the recording callback.
  int32_t ConnectLocal(const char16_t* progId = u"Qiro.SimDA.Tree.1", int32_t readFromDevice = 0);

  static void RecordChange(DataChangeArgs* args, void* user);
  static std::vector<SeenChange> changes;

  std::vector<std::u16string> log_;

 private:
  com::LiveCounts baseline_;
};

}  // namespace qiro::opcda::testing
