/*
 * Connects DA records through the bridge and brings their values into the tag store by two paths:
 * subscribed items arrive in DaDataChangeCallback, polled ones are fetched by ReadDaTagSync, and
 * both store under DataLock. The record's daServerSlot ties the steps together: connecting sets
 * it, reading needs it, and upkeep drops it when the server no longer runs, then connects again.
 * The callback is handed just the record, so a DaSession owned by the record carries the log, lock
 * and store to it.
 */
#include "service/dasource/DaSource.h"

#include <exception>
#include <memory>
#include <mutex>

#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "service/dasource/DaBridge.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {
namespace {

constexpr int32_t kNoSlot = -1;
constexpr int32_t kServerRunning = 1;  // OPC_STATUS_RUNNING

void Log(const SourceParts& source, const std::u16string& line) { WriteLog(source.log, 2, line, false); }

std::u16string ErrorText(const std::exception& e) {
  if (const auto* com = dynamic_cast<const com::ComError*>(&e)) return com->ErrorMessage();
  return text::Utf8ToUtf16(e.what());
}

// Keeps the record's slot for the life of the record: destroying the record
// disconnects it, when the bridge is still bound. The record's data changes
// are stored through its parts.
class DaSession final : public ServerConnection {
 public:
  DaSession(const SourceParts& source, DaBridge& bridge, DaServerRecord& record)
      : ServerConnection(kServerDa), source_(source), bridge_(bridge), record_(record) {}
  // Asks IsBound, not Bind, so that destroying a record cannot load the library merely to
  // disconnect. After an Unload the slot is just cleared.
  ~DaSession() override {
    if (record_.daServerSlot != kNoSlot && bridge_.IsBound()) bridge_.DisconnectServer(record_.daServerSlot);
    record_.daServerSlot = kNoSlot;
  }
  const SourceParts& source() const { return source_; }

 private:
  // Held by value: the seams pass a temporary from sourceParts(), and a reference to it would
  // dangle once the connect returns.
  const SourceParts source_;
  DaBridge& bridge_;
  DaServerRecord& record_;
};

// The kind is checked before the static_cast, so a record with no connection, or one of another
// kind, gives null.
const DaSession* DaSessionOf(const DaServerRecord& record) {
  const ServerConnection* connection = record.connection.get();
  return connection && connection->kind == kServerDa ? static_cast<const DaSession*>(connection) : nullptr;
}

// Clearing the slot makes a second call do nothing. The session object stays with the record and
// serves the next connection.
void DropSlot(DaBridge& bridge, DaServerRecord& record) {
  if (record.daServerSlot == kNoSlot) return;
  bridge.DisconnectServer(record.daServerSlot);
  record.daServerSlot = kNoSlot;
}

// The TagID is passed as the client handle, which is how a data change finds its tag again:
// StoreChangedItem reads it back from clientHandles.
void AddItem(const SourceParts& source, DaBridge& bridge, DaServerRecord& record, const std::u16string& key,
             TagConfig& tag) {
  switch (tag.SubscriptionType) {
    case kSubscribe:
      // A refused item shows in the bridge's own log; it waits for a reconnect.
      bridge.SubscribeItem(record.daServerSlot, key, tag.TagID, tag.RefreshRate);
      Log(source, logmsg::DaItemSubscribed(record.OPCID, tag.TagID));
      return;
    case kPollAsync:
      // A failed add gives -1, which is kept like a handle and makes ReadDaTagSync skip the tag
      // until a reconnect adds the item again.
      tag.daItemHandle = bridge.AddSyncItem(record.daServerSlot, key, tag.TagID);
      Log(source, logmsg::DaSyncItemAdded(record.OPCID, tag.TagID));
      return;
    default: return;
  }
}

void StoreChangedItem(const SourceParts& source, int32_t opcId, const DataChangeArgs& args, uint32_t i) {
  const int32_t tagId = static_cast<int32_t>(args.clientHandles[i]);
  Log(source, logmsg::DaValueArrived(opcId, tagId));
  try {
    // The bridge's values live only during the call: store a copy.
    com::Variant copy;
    // StoreTagValue clears the value it is given, so passing the args entry itself would empty
    // memory that belongs to the bridge.
    com::ThrowIfFailed(VariantCopy(copy.Get(), &args.values[i]));
    StoreTagValue(source.tags, tagId, copy.Get(), args.qualities[i], args.timeStamps[i]);
  } catch (const std::exception& e) {
    const std::u16string message = ErrorText(e);
    WriteLog(source.log, 2, message, true);
    Log(source, logmsg::DaStoreError(opcId, message));
  }
}

// Null arrays are accepted with a count of 0, as the loop then touches none of them; with any
// other count all four must be present.
bool HasItems(const DataChangeArgs& args) {
  return args.count == 0 || (args.clientHandles && args.values && args.qualities && args.timeStamps);
}

}  // namespace

void ConnectDaServer(const SourceParts& source, DaBridge& bridge, DaServerRecord& record) {
  DropSlot(bridge, record);
  const int32_t host =
      bridge.ConnectToHost(record.Remote, record.Host, record.Domain, record.UserName, record.Password);
  Log(source, logmsg::DaHostConnected(record.OPCID, record.Host, host));
  if (host < 0) return;
  const int32_t slot = bridge.ConnectToServer(host, record.ProgID, &DaDataChangeCallback, &record, record.OPCDADEVICE);
  Log(source, logmsg::DaServerConnected(record.OPCID, host, record.ProgID, slot));
  if (slot < 0) return;
  // The slot and the session must be in place before the items are added: the bridge may call back
  // from inside SubscribeItem, and the callback drops changes for a record without a session.
  record.daServerSlot = slot;
  // A reconnect keeps the existing session, whose destructor reads the slot from the record and so
  // sees the new one.
  if (!record.connection) record.connection = std::make_unique<DaSession>(source, bridge, record);
  for (auto& [key, tag] : record.tags) AddItem(source, bridge, record, key, tag);
}

void DaDataChangeCallback(DataChangeArgs* args, void* user) {
  const auto* record = static_cast<const DaServerRecord*>(user);
  const DaSession* session = record ? DaSessionOf(*record) : nullptr;
  if (!args || !session || !HasItems(*args)) return;
  const SourceParts& source = session->source();
  const int32_t opcId = record->OPCID;
  // The mutex is re-entrant, so a callback raised on a thread that already holds DataLock does not
  // deadlock.
  std::lock_guard<std::recursive_mutex> lock(source.DataLock);
  for (uint32_t i = 0; i < args->count; ++i) StoreChangedItem(source, opcId, *args, i);
}

void ReadDaTagSync(const SourceParts& source, DaBridge& bridge, DaServerRecord& record, const std::u16string& key,
                   TagConfig& tag) {
  if (tag.kind != kTagKindDa || tag.SubscriptionType <= 0 || tag.daItemHandle == -1 || record.daServerSlot == kNoSlot)
    return;
  // Starting from a zeroed state with an empty variant keeps the VariantClear on the failure path
  // valid even if the bridge wrote nothing.
  OPCITEMSTATE state{};
  VariantInit(&state.vDataValue);
  if (!bridge.ReadItemValue(record.daServerSlot, tag.daItemHandle, &state)) {
    VariantClear(&state.vDataValue);
    Log(source, logmsg::DaSyncReadFailed(record.OPCID, tag.TagID, u"Error"));
    return;
  }
  try {
    // Taken after the bridge read, so this function does not itself hold the lock while it waits
    // for the server.
    std::lock_guard<std::recursive_mutex> lock(source.DataLock);
    // Takes the value over and clears it.
    StoreTagValue(source.tags, tag.TagID, &state.vDataValue, state.wQuality, state.ftTimeStamp);
  } catch (const com::ComError& e) {
    // The store may have thrown before it cleared the value, so it is released here; clearing an
    // already empty variant does no harm.
    VariantClear(&state.vDataValue);
    Log(source, logmsg::DaSyncReadComError(record.OPCID, tag.TagID, e.ErrorMessage(), uint32_t(e.Error())));
    return;
  }
  Log(source, logmsg::DaSyncReadDone(record.OPCID, tag.TagID));
}

// Both tests run in one step: a server found not running loses its slot in the first, and the
// second then reconnects it at once. If that fails the slot stays -1, and the next step tries
// again.
void KeepDaServerConnected(const SourceParts& source, DaBridge& bridge, DaServerRecord& record) {
  if (record.daServerSlot != kNoSlot &&
      (!bridge.Bind() || bridge.GetServerStatus(record.daServerSlot) != kServerRunning))
    DropSlot(bridge, record);
  if (record.daServerSlot == kNoSlot) ConnectDaServer(source, bridge, record);
}

// One bridge call ends all connections, so the slots are cleared directly, without DropSlot. The
// session destructors then find kNoSlot and do not disconnect a second time.
void DisconnectDaServers(ServerList& servers, DaBridge& bridge) {
  if (!bridge.Bind()) return;
  bridge.DisconnectServers();
  for (auto& record : servers)
    if (DaServerRecord* da = record->AsDa()) da->daServerSlot = kNoSlot;
}

}  // namespace qiro::service
