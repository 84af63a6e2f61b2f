/*
 * Holds the one shared state of the simulated servers, moves its clock and lets tests steer it.
 * Load fills the state and registers the classes, and Unload stops the ticker, empties the state
 * and unregisters them. A tick comes from Advance or from the real-time thread and goes through
 * AdvanceLocked, which steps the values and collects due callbacks under the mutex. Dispatch then
 * sends them with the mutex released. COM methods enter through CallScope, which takes the mutex,
 * and then Gate, which logs the call and decides whether it fails at once.
 */
#include "standins/opcda-sim/Simulator.h"

#include <chrono>

#include "platform/com/Security.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimInternal.h"

namespace qiro::opcdasim {

namespace {

// The manual clock starts at 2026-01-01 00:00:00 UTC.
constexpr uint64_t kManualEpoch = 133798752000000000ull;
// FILETIME of the Unix epoch.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

uint64_t WallClock() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // Microseconds times ten are the 100-nanosecond ticks of a FILETIME: one second after the Unix
  // epoch adds 1,000,000 * 10 = 10,000,000 ticks to the offset.
  return kUnixEpoch + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

}  // namespace

std::string BlanketText(IUnknown* itf) {
  std::optional<com::RecordedBlanket> b = com::GetRecordedBlanket(itf);
  if (!b) return {};
  std::string text = "authn=" + std::to_string(b->authnSvc) + " authz=" + std::to_string(b->authzSvc) +
                     " level=" + std::to_string(b->authnLevel) + " imp=" + std::to_string(b->impersonationLevel);
  if (b->hasIdentity) text += " identity=" + text::Utf16ToUtf8(b->domain) + "\\" + text::Utf16ToUtf8(b->user);
  return text;
}

std::string ToUtf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

std::string HexCode(uint32_t v) { return "0x" + text::Utf16ToUtf8(text::FormatHex(v, 8)); }

Simulator::State& SimState() { return Simulator::Instance().state(); }

void PendingCallback::Invoke(IOPCDataCallback* sink) const {
  // The number of client handles sets the count for all arrays, so the other vectors must be just
  // as long.
  const DWORD count = static_cast<DWORD>(clientHandles.size());
  // The sink gets plain arrays; the VARIANTs stay owned here.
  // The arrays are handed to the sink as the server's; copies keep the
  // originals intact for a second sink or a call that changes them.
  std::vector<VARIANT> raw(count);
  // This is a flat copy: a string or array pointer in raw is the same one that values holds. Raw
  // must therefore not be cleared here, or the data would be freed twice.
  for (DWORD i = 0; i < count; ++i) raw[i] = *values[i].Get();
  std::vector<OPCHANDLE> handles = clientHandles;
  std::vector<WORD> words = qualities;
  std::vector<FILETIME> stamps = timeStamps;
  std::vector<HRESULT> errs = errors;
  if (kind == Kind::DataChange) {
    sink->OnDataChange(transactionId, groupHandle, masterQuality, masterError, count, handles.data(), raw.data(),
                       words.data(), stamps.data(), errs.data());
  } else {
    sink->OnReadComplete(transactionId, groupHandle, masterQuality, masterError, count, handles.data(), raw.data(),
                         words.data(), stamps.data(), errs.data());
  }
}

// Call this without holding the state mutex: a sink that is called inline may call back into a
// server, whose methods take that mutex.
void Dispatch(CallbackList& callbacks) {
  for (OutgoingCallback& out : callbacks) {
    auto cb = out.callback;
    // The callback is captured by value because delivery may be queued and run after the list has
    // been cleared.
    out.group->point().Fire<IOPCDataCallback>([cb](IOPCDataCallback* sink) { cb->Invoke(sink); });
  }
  callbacks.clear();
}

CallScope::CallScope(bool outOfProcess) {
  // Made before the mutex is taken, and just for servers that count as out of process.
  if (outOfProcess) call_.emplace();
  lock_ = std::unique_lock(SimState().mu);
}

bool CreatedOutOfProcess() {
  return (com::CurrentCreationContext() & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) != 0;
}

// Returns a code when the method must stop at once and nothing when it may go on. Call it with the
// state mutex held.
std::optional<HRESULT> Simulator::State::Gate(const ServerRuntime* rt, const char* method, std::u16string_view subject,
                                              Args args, IUnknown* itf, std::optional<Fault>* fault) {
  // Logging comes first, so calls to a dead server and calls that a fault makes fail are recorded
  // as well.
  Log(method, std::move(args), itf);
  // The dead switch wins over faults, which are not even consulted while the server is dead.
  if (rt && rt->dead) return rt->deadCode;
  std::optional<Fault> hit = faults.Check(method, subject);
  // Only a plain failure ends the call here. A fault that asks for null outputs, or one with a
  // success code, is passed to the caller, because only the method knows its outputs.
  if (hit && FAILED(hit->hr) && !hit->nullOutputs) return hit->hr;
  if (fault) *fault = hit;
  return std::nullopt;
}

void Simulator::State::Log(const char* method, Args args, IUnknown* itf) {
  CallRecord record{method, std::move(args), itf ? BlanketText(itf) : std::string()};
  // A long run (the demo) must not grow with every call it serves.
  if (calls.size() >= kCallLogLimit) calls.pop_front();
  calls.push_back(std::move(record));
}

// The pointer is borrowed from the map, so use it only while the mutex is held.
ServerRuntime* Simulator::State::FindRuntime(const std::u16string& progId) const {
  auto it = servers.find(progId);
  return it == servers.end() ? nullptr : it->second.get();
}

void Simulator::State::AdvanceLocked(uint64_t to, CallbackList& out) {
  // The clock never runs backwards. A call with the current time still goes on and collects what
  // is due.
  if (to < now) return;
  now = to;
  for (auto& [progId, rt] : servers) {
    if (rt->dead) continue;
    // The values move before the groups are asked, so a callback collected in this tick reports
    // the new values.
    rt->space->Advance(now, rng);
    for (SimGroup* group : rt->groups) group->CollectDue(now, out);
  }
}

Simulator& Simulator::Instance() {
  // Never destroyed: clients may release objects during process exit.
  static Simulator* instance = new Simulator();
  return *instance;
}

Simulator::Simulator() : state_(std::make_unique<State>()) { state_->now = kManualEpoch; }

Simulator::~Simulator() = default;

void Simulator::Load(const SimConfig& config) {
  Unload();
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  s.hosts = config.hosts;
  for (const SimServerDefinition& def : config.servers) {
    auto rt = std::make_shared<ServerRuntime>();
    rt->def = def;
    // The exception leaves before RegisterClasses is reached, so no class of a rejected
    // configuration gets registered.
    if (!com::ParseGuid(def.clsid, rt->clsid)) throw ConfigError("bad class id " + ToUtf8(def.clsid));
    rt->space = def.space->Build();
    rt->space->Start(s.now);
    rt->state = def.state;
    rt->startTime = s.now;
    s.servers[def.progId] = rt;
  }
  s.faults.Clear();
  s.calls.clear();
  s.nextItemHandle.reset();
  // Comes last because registration works from the filled state. The result is kept so that Unload
  // can undo it.
  s.registered = RegisterClasses(s);
}

void Simulator::Unload() {
  // Stops the real-time thread first, so no tick starts while the state is being emptied.
  UseManualClock();
  std::vector<RegisteredClass> registered;
  std::vector<SimHostDefinition> hosts;
  {
    std::lock_guard lock(state_->mu);
    // Swapping moves the lists into locals, which lets the unregistering run without the mutex and
    // leaves nothing behind for a second Unload to undo.
    registered.swap(state_->registered);
    hosts.swap(state_->hosts);
    // Groups keep their runtime alive, but no longer get ticks.
    state_->servers.clear();
  }
  // Outside the lock: the runtime releases the factories.
  UnregisterClasses(registered, hosts);
}

bool Simulator::HasConfiguration() const {
  std::lock_guard lock(state_->mu);
  return !state_->servers.empty();
}

void Simulator::UseManualClock() {
  std::thread ticker;
  {
    std::lock_guard lock(state_->mu);
    state_->tickerStop = true;
    state_->realTime = false;
    // The thread is taken out under the mutex but joined after it is released. The ticker needs
    // the mutex to wake up and see the stop flag, so joining while holding it would deadlock.
    ticker.swap(state_->ticker);
  }
  state_->tickerWake.notify_all();
  if (ticker.joinable()) ticker.join();
}

void Simulator::UseRealTime(uint32_t tickMs) {
  // Ends a ticker that is already running; assigning a new thread over a joinable one would
  // terminate the process.
  UseManualClock();
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  s.tickerStop = false;
  s.realTime = true;
  // A period of zero would make the ticker loop without pause, so it becomes one millisecond.
  s.tickMs = tickMs ? tickMs : 1;
  // The manual clock may be ahead of the wall clock. The later time is kept, and ticks then do
  // nothing until the wall clock has caught up.
  s.now = std::max(s.now, WallClock());
  s.ticker = std::thread([&s] {
    std::unique_lock lock(s.mu);
    while (!s.tickerStop) {
      s.tickerWake.wait_for(lock, std::chrono::milliseconds(s.tickMs));
      // The flag is checked again after the wait, since UseManualClock may have caused the
      // wake-up. An early wake-up does no harm to the time, which is read from the wall clock and
      // not counted up per tick.
      if (s.tickerStop) break;
      CallbackList due;
      s.AdvanceLocked(WallClock(), due);
      // The mutex is released while the callbacks go out, and taken again before the loop reads
      // the stop flag.
      lock.unlock();
      Dispatch(due);
      lock.lock();
    }
  });
}

void Simulator::Advance(uint32_t ms) {
  CallbackList due;
  {
    std::lock_guard lock(state_->mu);
    // The milliseconds are widened to 64 bits before the multiplication, because the product in
    // ticks may not fit in 32.
    state_->AdvanceLocked(state_->now + uint64_t{ms} * kTicksPerMs, due);
  }
  Dispatch(due);
}

uint64_t Simulator::Now() const {
  std::lock_guard lock(state_->mu);
  return state_->now;
}

void Simulator::SetDelivery(Delivery d) {
  std::lock_guard lock(state_->mu);
  state_->delivery = d;
}

bool Simulator::SetServerState(const std::u16string& progId, uint32_t state) {
  std::lock_guard lock(state_->mu);
  ServerRuntime* rt = state_->FindRuntime(progId);
  if (rt) rt->state = state;
  return rt != nullptr;
}

bool Simulator::SetDead(const std::u16string& progId, bool dead, int32_t code) {
  std::lock_guard lock(state_->mu);
  ServerRuntime* rt = state_->FindRuntime(progId);
  if (!rt) return false;
  // Only marks the runtime: the server keeps its groups and items, so switching the flag off makes
  // them usable again.
  rt->dead = dead;
  rt->deadCode = code;
  return true;
}

bool Simulator::SetMinUpdateRate(const std::u16string& progId, uint32_t ms) {
  std::lock_guard lock(state_->mu);
  ServerRuntime* rt = state_->FindRuntime(progId);
  if (rt) rt->minUpdateRate = ms;
  return rt != nullptr;
}

bool Simulator::SetValue(const std::u16string& progId, const std::u16string& itemId, const SimValue& value,
                         uint16_t quality, std::optional<uint64_t> timeStamp) {
  std::lock_guard lock(state_->mu);
  ServerRuntime* rt = state_->FindRuntime(progId);
  SimItem* item = rt ? rt->space->FindItem(itemId) : nullptr;
  if (!item) return false;
  // Replaces the whole value including its type, so the numbers are normalised for the type the
  // caller gave and not for the item's earlier one.
  item->value = value;
  item->value.Normalise();
  item->quality = quality;
  item->timeStamp = timeStamp.value_or(state_->now);
  return true;
}

std::optional<SimValue> Simulator::GetValue(const std::u16string& progId, const std::u16string& itemId) const {
  std::lock_guard lock(state_->mu);
  ServerRuntime* rt = state_->FindRuntime(progId);
  const SimItem* item = rt ? rt->space->FindItem(itemId) : nullptr;
  if (!item) return std::nullopt;
  return item->value;
}

void Simulator::SetNextItemHandle(uint32_t handle) {
  std::lock_guard lock(state_->mu);
  state_->nextItemHandle = handle;
}

void Simulator::AddFault(Fault fault) {
  std::lock_guard lock(state_->mu);
  state_->faults.Add(std::move(fault));
}

void Simulator::ClearFaults() {
  std::lock_guard lock(state_->mu);
  state_->faults.Clear();
}

std::vector<CallRecord> Simulator::Calls() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy, so the caller can go through the log without the mutex while new calls are
  // added.
  return {state_->calls.begin(), state_->calls.end()};
}

std::vector<CallRecord> Simulator::Calls(std::string_view method) const {
  std::lock_guard lock(state_->mu);
  std::vector<CallRecord> out;
  for (const CallRecord& c : state_->calls) {
    if (MethodMatches(method, c.method)) out.push_back(c);
  }
  return out;
}

void Simulator::ClearCalls() {
  std::lock_guard lock(state_->mu);
  state_->calls.clear();
}

// Read without the mutex, unlike the rest of the state.
int64_t Simulator::LiveObjects() const { return state_->liveObjects.load(); }

std::vector<std::u16string> Simulator::GroupNames(const std::u16string& progId) const {
  std::lock_guard lock(state_->mu);
  std::vector<std::u16string> names;
  if (ServerRuntime* rt = state_->FindRuntime(progId)) {
    for (SimGroup* g : rt->groups) names.push_back(g->name());
  }
  return names;
}

}  // namespace qiro::opcdasim
