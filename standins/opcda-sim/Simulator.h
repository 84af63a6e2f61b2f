// The simulated OPC DA 2.0 servers of this process, and the handle tests and
// tools use to steer them: clock, values, server state, the dead switch,
// fault injection, the call log and the live-object count.
//
// Loading a configuration registers its hosts, its servers and the
// "OPC.ServerList" component of each host with the COM runtime; clients then
// reach the servers only through the OPC DA interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standins/opcda-sim/Faults.h"
#include "standins/opcda-sim/SimConfig.h"

namespace qiro::opcdasim {

// How data changes reach the client's sink; chosen when a group is made.
enum class Delivery {
  Auto,    // as the server was activated: in-process inline, local or remote queued
  Queued,  // posted to the apartment that advised the sink (what a local server does)
  Inline,  // called at once on the thread that causes them (an in-process server)
};

class Simulator {
 public:
  // The one simulator of the process.
  static Simulator& Instance();

  // Registers the configuration with the COM runtime (replacing a previous
  // one) and resets state, faults, log and the clock.
  void Load(const SimConfig& config);
  // Unregisters everything; objects that clients still hold keep working on
  // their own data but get no more ticks.
  void Unload();
  bool HasConfiguration() const;

  // ---- clock ----
  // Manual: time moves only with Advance (the default; starts at a fixed
  // date). Real time: a background thread ticks every `tickMs`; groups made
  // meanwhile always deliver queued, never on that thread.
  void UseManualClock();
  void UseRealTime(uint32_t tickMs = 100);
  // Moves the manual clock, steps the change patterns and sends the data
  // changes that fall due.
  void Advance(uint32_t ms);
  uint64_t Now() const;  // FILETIME ticks

  void SetDelivery(Delivery d);

  // ---- server state (by ProgID; false when unknown) ----
  bool SetServerState(const std::u16string& progId, uint32_t state);
  // Every call on the server's objects then fails with `code`, and no data
  // changes are sent; switching it off lets them work again.
  bool SetDead(const std::u16string& progId, bool dead, int32_t code = kRpcDisconnected);
  // Requested update rates below this are revised up (OPC_S_UNSUPPORTEDRATE).
  bool SetMinUpdateRate(const std::u16string& progId, uint32_t ms);
  // Sets an item's value (and quality; the time stamp is the clock's now
  // unless given). Groups report it with their next update.
  bool SetValue(const std::u16string& progId, const std::u16string& itemId, const SimValue& value,
                uint16_t quality = 0xC0, std::optional<uint64_t> timeStamp = std::nullopt);
  std::optional<SimValue> GetValue(const std::u16string& progId, const std::u16string& itemId) const;
  // The server handle the next added item gets (tests of aliased handles).
  void SetNextItemHandle(uint32_t handle);

  // ---- faults and the call log (all servers of the process) ----
  void AddFault(Fault fault);
  void ClearFaults();
  // The call log keeps the newest calls, at most this many.
  static constexpr size_t kCallLogLimit = 10000;
  std::vector<CallRecord> Calls() const;
  std::vector<CallRecord> Calls(std::string_view method) const;  // matching MethodMatches
  void ClearCalls();

  // ---- leak checks ----
  // Simulator COM objects alive now (servers, groups, server lists,
  // enumerators, connection points).
  int64_t LiveObjects() const;
  // Names of the groups that server objects of `progId` still hold.
  std::vector<std::u16string> GroupNames(const std::u16string& progId) const;

  static constexpr int32_t kRpcDisconnected = static_cast<int32_t>(0x80010108u);

  struct State;
  State& state() { return *state_; }

 private:
  Simulator();
  ~Simulator();
  std::unique_ptr<State> state_;
};

}  // namespace qiro::opcdasim
