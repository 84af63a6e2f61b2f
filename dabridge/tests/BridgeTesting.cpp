/*
 * Brings up and takes down the surroundings in which a bridge test runs: a COM apartment, a
 * virtual clock, the simulator with the plant configuration, and recorders for log lines and data
 * changes. Log lines reach the fixture through the callback's context pointer, while data changes
 * go to one static list that setup and teardown both empty. Changes queued for the thread show up
 * only once its messages are pumped. Teardown disconnects, pumps and drops the recorded values
 * before it counts, so that the leak checks see only what was really left behind.
 */
#include "dabridge/tests/BridgeTesting.h"

#include <algorithm>

#include "platform/com/Activation.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcda::testing {

std::vector<SeenChange> BridgeTest::changes;

namespace {
void CaptureLine(const char16_t* line, void* context) {
  static_cast<std::vector<std::u16string>*>(context)->emplace_back(line);
}
}  // namespace

void BridgeTest::SetUp() {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  win32::test::UseVirtualClock(2026, 1, 1);
  sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
  changes.clear();
  setLogCallback(&CaptureLine, &log_, "");
  // Taken once the simulator is loaded, so what the loading itself holds is not counted as a leak.
  baseline_ = com::GetLiveCounts();
}

void BridgeTest::TearDown() {
  opcDisconnectServers();
  setLogCallback(nullptr, nullptr, nullptr);
  Pump();
  changes.clear();  // holds copies of values
  EXPECT_EQ(sim().LiveObjects(), 0) << "simulator objects left alive";
  EXPECT_EQ(com::GetLiveCounts(), baseline_) << "COM resources leaked by this test";
  sim().Unload();
  win32::test::UseRealClock();
  CoUninitialize();
}

std::vector<std::u16string> BridgeTest::TakeLog() { return std::exchange(log_, {}); }

bool BridgeTest::Logged(std::u16string_view line) const {
  return std::find(log_.begin(), log_.end(), line) != log_.end();
}

bool BridgeTest::LoggedStart(std::u16string_view start) const {
  // substr cuts a line shorter than `start` to its own length, so it compares unequal without
  // throwing.
  return std::any_of(log_.begin(), log_.end(), [start](const std::u16string& line) {
    return std::u16string_view(line).substr(0, start.size()) == start;
  });
}

void BridgeTest::Pump() {
  win32::MSG msg{};
  while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
}

int32_t BridgeTest::ConnectLocal(const char16_t* progId, int32_t readFromDevice) {
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  return opcConnectToServer(host, progId, &RecordChange, this, readFromDevice);
}

void BridgeTest::RecordChange(DataChangeArgs* args, void* user) {
  SeenChange c;
  c.transactionId = args->transactionId;
  c.groupHandle = args->groupHandle;
  c.unused = args->unused;
  c.user = user;
  for (uint32_t i = 0; i < args->count; ++i) {
    c.clientHandles.push_back(args->clientHandles[i]);
    com::Variant v;
    VariantCopy(v.Get(), &args->values[i]);
    c.values.push_back(std::move(v));
    c.qualities.push_back(args->qualities[i]);
  }
  changes.push_back(std::move(c));
}

}  // namespace qiro::opcda::testing
