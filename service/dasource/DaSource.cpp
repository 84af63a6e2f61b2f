#include "service/dasource/DaSource.h"

#include <exception>
#include <memory>
#include <mutex>

#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "service/ServiceObject.h"
#include "service/dasource/DaBridge.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {
namespace {

constexpr int32_t kNoSlot = -1;
constexpr int32_t kServerRunning = 1;  // OPC_STATUS_RUNNING

void Log(ServiceObject& service, const std::u16string& line) { WriteLog(service.log, 2, line, false); }

std::u16string ErrorText(const std::exception& e) {
  if (const auto* com = dynamic_cast<const com::ComError*>(&e)) return com->ErrorMessage();
  return text::Utf8ToUtf16(e.what());
}

// Keeps the record's slot for the life of the record: destroying the record
// disconnects it, when the bridge is still bound.
class DaSession final : public ServerConnection {
 public:
  DaSession(DaBridge& bridge, OpcServerRecord& record) : bridge_(bridge), record_(record) {}
  ~DaSession() override {
    if (record_.daServerSlot != kNoSlot && bridge_.IsBound()) bridge_.DisconnectServer(record_.daServerSlot);
    record_.daServerSlot = kNoSlot;
  }

 private:
  DaBridge& bridge_;
  OpcServerRecord& record_;
};

void DropSlot(DaBridge& bridge, OpcServerRecord& record) {
  if (record.daServerSlot == kNoSlot) return;
  bridge.DisconnectServer(record.daServerSlot);
  record.daServerSlot = kNoSlot;
}

void AddItem(ServiceObject& service, DaBridge& bridge, OpcServerRecord& record, const std::u16string& key,
             TagConfig& tag) {
  switch (tag.SubscriptionType) {
    case kSubscribe:
      // A refused item shows in the bridge's own log; it waits for a reconnect.
      bridge.SubscribeItem(record.daServerSlot, key, tag.TagID, tag.RefreshRate);
      Log(service, logmsg::DaItemSubscribed(record.OPCID, tag.TagID));
      return;
    case kPollAsync:
      tag.daItemHandle = bridge.AddSyncItem(record.daServerSlot, key, tag.TagID);
      Log(service, logmsg::DaSyncItemAdded(record.OPCID, tag.TagID));
      return;
    default:
      return;
  }
}

void StoreChangedItem(ServiceObject& service, int32_t opcId, const DataChangeArgs& args, uint32_t i) {
  const int32_t tagId = static_cast<int32_t>(args.clientHandles[i]);
  Log(service, logmsg::DaValueArrived(opcId, tagId));
  try {
    // The bridge's values live only during the call: store a copy.
    com::Variant copy;
    com::ThrowIfFailed(VariantCopy(copy.Get(), &args.values[i]));
    StoreTagValue(service.model.tags, tagId, copy.Get(), args.qualities[i], args.timeStamps[i]);
  } catch (const std::exception& e) {
    const std::u16string message = ErrorText(e);
    WriteLog(service.log, 2, message, true);
    Log(service, logmsg::DaStoreError(opcId, message));
  }
}

bool HasItems(const DataChangeArgs& args) {
  return args.count == 0 || (args.clientHandles && args.values && args.qualities && args.timeStamps);
}

}  // namespace

void ConnectDaServer(ServiceObject& service, DaBridge& bridge, OpcServerRecord& record) {
  DropSlot(bridge, record);
  const int32_t host =
      bridge.ConnectToHost(record.Remote, record.Host, record.Domain, record.UserName, record.Password);
  Log(service, logmsg::DaHostConnected(record.OPCID, record.Host, host));
  if (host < 0) return;
  const int32_t slot =
      bridge.ConnectToServer(host, record.ProgID, &DaDataChangeCallback, &record, record.OPCDADEVICE);
  Log(service, logmsg::DaServerConnected(record.OPCID, host, record.ProgID, slot));
  if (slot < 0) return;
  record.daServerSlot = slot;
  if (!record.connection) record.connection = std::make_unique<DaSession>(bridge, record);
  for (auto& [key, tag] : record.tags) AddItem(service, bridge, record, key, tag);
}

void DaDataChangeCallback(DataChangeArgs* args, void* user) {
  auto* record = static_cast<OpcServerRecord*>(user);
  ServiceObject* service = g_service;
  if (!args || !record || !service || !HasItems(*args)) return;
  const int32_t opcId = record->OPCID;
  std::lock_guard<std::recursive_mutex> lock(service->DataLock);
  for (uint32_t i = 0; i < args->count; ++i) StoreChangedItem(*service, opcId, *args, i);
}

void ReadDaTagSync(ServiceObject& service, DaBridge& bridge, OpcServerRecord& record, const std::u16string& key,
                   TagConfig& tag) {
  if (tag.kind != kTagKindDa || tag.SubscriptionType <= 0 || tag.daItemHandle == -1 ||
      record.daServerSlot == kNoSlot)
    return;
  OPCITEMSTATE state{};
  VariantInit(&state.vDataValue);
  if (!bridge.ReadItemValue(record.daServerSlot, tag.daItemHandle, &state)) {
    VariantClear(&state.vDataValue);
    Log(service, logmsg::DaSyncReadFailed(record.OPCID, tag.TagID, u"Error"));
    return;
  }
  try {
    std::lock_guard<std::recursive_mutex> lock(service.DataLock);
    // Takes the value over and clears it.
    StoreTagValue(service.model.tags, tag.TagID, &state.vDataValue, state.wQuality, state.ftTimeStamp);
  } catch (const com::ComError& e) {
    VariantClear(&state.vDataValue);
    Log(service, logmsg::DaSyncReadComError(record.OPCID, tag.TagID, e.ErrorMessage(), uint32_t(e.Error())));
    return;
  }
  Log(service, logmsg::DaSyncReadDone(record.OPCID, tag.TagID));
}

void KeepDaServerConnected(ServiceObject& service, DaBridge& bridge, OpcServerRecord& record) {
  if (record.daServerSlot != kNoSlot &&
      (!bridge.Bind() || bridge.GetServerStatus(record.daServerSlot) != kServerRunning))
    DropSlot(bridge, record);
  if (record.daServerSlot == kNoSlot) ConnectDaServer(service, bridge, record);
}

void DisconnectDaServers(ServiceObject& service, DaBridge& bridge) {
  if (!bridge.Bind()) return;
  bridge.DisconnectServers();
  for (auto& record : service.model.servers)
    if (record->type == kServerDa) record->daServerSlot = kNoSlot;
}

}  // namespace qiro::service
