#include "service/sources/UaSource.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "common/config/FileBytes.h"
#include "common/helpers/DataFolder.h"
#include "opcua/Security.h"
#include "opcua/automation/UaValues.h"
#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Messages.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"
#include "service/model/TagValueStore.h"
#include "service/sources/UaValues.h"

namespace qiro::service {

namespace {

using opcua::Client;
using opcua::StatusCode;

// Both parts of a stack line are cut at this length, as their buffers were.
constexpr size_t kStackLinePartMax = 2047;

void Log(const SourceParts& source, const std::u16string& line, bool flush = false) {
  WriteLog(source.log, 2, line, flush);
}

// Stores a value with the time of its arrival. A value that cannot be
// stored is reported and lost alone: the client's other items go on.
void StoreUaValue(const SourceParts& source, int32_t tagId, const opcua::Variant& value, uint32_t quality) {
  try {
    com::Variant variant = opcua::UaValueToVariant(value);
    FILETIME now;
    win32::GetSystemTimeAsFileTime(&now);
    std::lock_guard<std::recursive_mutex> lock(source.DataLock);
    StoreTagValue(source.tags, tagId, variant.Get(), quality, now);
  } catch (const std::exception& e) {
    Log(source, text::Utf8ToUtf16(e.what()), true);
  }
}

uint32_t QualityOf(const opcua::DataValue& value) { return value.hasStatus ? value.status.code : 0; }

std::u16string StatusName(StatusCode status) { return text::Utf8ToUtf16(status.name()); }

bool HasSubscribedTags(const UaServerRecord& record) {
  for (const auto& [key, tag] : record.tags)
    if (tag.SubscriptionType == kSubscribe) return true;
  return false;
}

// The texts of the client's states, for its standard-output logger.
void PrintState(opcua::SecureChannelState channelState, opcua::SessionState sessionState) {
  static const opcua::Logger out = opcua::stdoutLogger(opcua::LogLevel::Info);
  auto print = [](const char* text) {
    opcua::logFormat(out, opcua::LogLevel::Info, opcua::LogCategory::Userland, "%s", text);
  };
  using Channel = opcua::SecureChannelState;
  switch (channelState) {
    case Channel::HelSent: print("Waiting for ack"); break;
    case Channel::OpnSent: print("Waiting for OPN Response"); break;
    case Channel::Open: print("A SecureChannel to the server is open"); break;
    case Channel::Closed: print("The client is disconnected"); break;
    default: break;
  }
  if (sessionState == opcua::SessionState::Closed) print("Session disconnected");
}

std::vector<int32_t> SubscribedTagIds(const UaServerRecord& record) {
  std::vector<int32_t> ids;
  for (const auto& [key, tag] : record.tags)
    if (tag.SubscriptionType == kSubscribe) ids.push_back(tag.TagID);
  return ids;
}

// Logs 302 for a subscription refused or timed out, when its tries say so.
void NoteSubscriptionFailed(const SourceParts& source, UaConnection& connection, Client& client, StatusCode status) {
  const bool log =
      connection.subscriptionTries().Failed(status, SubscriptionTries::Clock::now(), client.messagesReceived());
  if (const UaServerRecord* record = connection.record(); record && log)
    Log(source, logmsg::UaSubscriptionRefused(record->OPCID, StatusName(status), SubscribedTagIds(*record)), true);
}

// Sends the CreateSubscription; its answer comes in a later call to the
// client (UaSubscriptionAnswerCallback).
void AskForSubscription(const SourceParts& source, UaConnection& connection) {
  Client& client = connection.client();
  connection.subscriptionTries().Asked(SubscriptionTries::Clock::now(), client.messagesReceived());
  const StatusCode s = client.createSubscriptionAsync(
      opcua::defaultCreateSubscriptionRequest(), nullptr,
      [source, &connection](Client&, uint32_t id) { UaSubscriptionDeletedCallback(source, connection.record(), id); },
      [source, &connection](Client& c, const opcua::CreateSubscriptionResponse& response, bool late) {
        return UaSubscriptionAnswerCallback(source, connection, c, response, late);
      });
  if (s.code != 0) NoteSubscriptionFailed(source, connection, client, s);
}

// Waits for the answer to the CreateSubscription just sent: it ends by the
// answer, the request time-out or the connection's end.
void AwaitSubscriptionAnswer(UaConnection& connection) {
  Client& client = connection.client();
  const auto bound = SubscriptionTries::Clock::now() + std::chrono::milliseconds(2 * kUaRequestTimeoutMs);
  while (connection.subscriptionTries().Asking() && SubscriptionTries::Clock::now() < bound)
    client.runIterate(kUaAnswerPollMs);
}

// One data-change item per subscribed tag, created in as few requests as
// the server takes: log 303 for each item the server took, 310 with the
// reason for each it refused.
void CreateItems(const SourceParts& source, UaConnection& connection, UaServerRecord& record, uint32_t subscriptionId) {
  Client& client = connection.client();
  std::vector<opcua::DataChangeItem> items;
  std::vector<const TagConfig*> tags;
  for (const auto& [key, tag] : record.tags) {
    if (tag.SubscriptionType != kSubscribe) continue;
    const std::optional<opcua::NodeId> node = ParseUaTagKey(key);
    if (!node) continue;
    opcua::DataChangeCallback onChange = [source, &connection, tagId = tag.TagID](Client&, uint32_t sub, uint32_t,
                                                                                  const opcua::DataValue& value) {
      UaDataChangeCallback(source, connection.record(), sub, tagId, value);
    };
    items.push_back({opcua::defaultMonitoredItemCreateRequest(*node), std::move(onChange), nullptr});
    tags.push_back(&tag);
  }
  if (items.empty()) return;
  const opcua::CreateMonitoredItemsResponse response =
      client.createDataChanges(subscriptionId, opcua::TimestampsToReturn::Both, std::move(items));
  for (size_t i = 0; i < tags.size(); ++i) {
    const TagConfig& tag = *tags[i];
    const StatusCode s =
        i < response.results.size() ? response.results[i].statusCode : response.responseHeader.serviceResult;
    if (s.code == 0) {
      Log(source, logmsg::UaMonitoredItem(record.OPCID, subscriptionId, tag.TagID));
      continue;
    }
    const int32_t layerId = tag.bindings.empty() ? 0 : tag.bindings.front().LayerID;
    Log(source,
        logmsg::UaMonitoredItemRefused(record.OPCID, subscriptionId, tag.TagID, layerId, tag.TagId, StatusName(s)));
  }
}

// The items of a subscription taken since the last safe point, while the
// record still has it.
void CreateWantedItems(const SourceParts& source, UaConnection& connection, UaServerRecord& record) {
  const std::optional<uint32_t> wanted = connection.TakeItemsWanted();
  if (!wanted || record.subscriptionId != *wanted) return;
  const std::vector<uint32_t> held = connection.client().subscriptionIds();
  if (std::find(held.begin(), held.end(), *wanted) == held.end()) return;
  CreateItems(source, connection, record, *wanted);
}

// Asks for the subscription of a session just activated.
void SubscribeNewSession(const SourceParts& source, UaConnection& connection, const UaServerRecord& record) {
  connection.subscriptionTries().NewSession();
  if (HasSubscribedTags(record)) AskForSubscription(source, connection);
}

// Log 301 of a first connect.
void LogConnectResult(const SourceParts& source, const UaServerRecord& record, StatusCode s) {
  if (s.code != 0)
    Log(source, logmsg::UaConnectFailed(record.OPCID, s.code));
  else
    Log(source, logmsg::UaConnected(record.OPCID), true);
}

// The callbacks capture the connection, which outlives its client.
opcua::ClientConfig MakeClientConfig(const SourceParts& source, UaConnection& connection) {
  opcua::ClientConfig config;
  if (source.log.Debug != 0)
    config.logger = [source](opcua::LogLevel level, opcua::LogCategory category, std::string_view message) {
      UaStackLogCallback(source, level, category, message);
    };
  config.clientDescription.applicationUri = opcua::kClientApplicationUri;
  config.timeout = kUaRequestTimeoutMs;
  config.secureChannelLifeTime = kUaChannelLifetimeMs;
  config.requestedSessionTimeout = kUaSessionTimeoutMs;
  config.stateCallback = [source, &connection](Client&, opcua::SecureChannelState channel, opcua::SessionState session,
                                               StatusCode status) {
    UaClientStateCallback(source, connection, channel, session, status);
  };
  config.subscriptionInactivityCallback = [source, &connection](Client&, uint32_t id) {
    UaSubscriptionInactivityCallback(source, connection.record(), id);
  };
  config.notificationsLostCallback = [source, &connection](Client&, uint32_t id, uint32_t first, uint32_t last,
                                                           StatusCode why) {
    UaNotificationsLostCallback(source, connection.record(), id, first, last, why);
  };
  return config;
}

// Text sent to a server: UTF-8.
std::string ToServer(std::u16string_view text) { return text::Utf16ToUtf8(text); }

// Ends the pause of the record's blocking reads once its server answered (312).
void ResumeBlockingReadsOnAnswer(const SourceParts& source, UaConnection& connection, const UaServerRecord& record) {
  if (connection.ResumeBlockingReadsIfAnswered()) Log(source, logmsg::UaBlockingReadsResumed(record.OPCID), true);
}

// A synchronous read while blocking reads are paused: sent asynchronously,
// its answer (or its time-out) ends as a blocking read's would.
void ReadUaTagWithoutWaiting(const SourceParts& source, UaConnection& connection, const UaServerRecord& record,
                             const opcua::NodeId& node, int32_t tagId) {
  opcua::ReadValueId item;
  item.nodeId = node;
  item.attributeId = uint32_t(opcua::AttributeId::Value);
  const StatusCode s = connection.client().readAsync(
      item, opcua::TimestampsToReturn::Neither,
      [source, &connection, tagId](Client&, uint32_t, StatusCode status, const opcua::DataValue& answer) {
        UaSyncReadAnswerCallback(source, connection.record(), tagId, status, answer);
      },
      nullptr);
  if (s.code != 0) FinishUaSyncRead(source, record, tagId, s, opcua::Variant());
}

}  // namespace

UaConnection::UaConnection(const SourceParts& source, UaServerRecord& record)
    : ServerConnection(kServerUa),
      record_(record),
      attached_(&record),
      client_(std::make_unique<Client>(MakeClientConfig(source, *this))),
      loopWindow_(source.loopWindow) {
  if (record.Encrypt) SetUpEncryption();
}

UaConnection::~UaConnection() {
  if (connect_.valid()) connect_.wait();
  attached_ = nullptr;
  client_.reset();
}

StatusCode UaConnection::SetUpEncryption() {
  std::u16string dataFolder;
  if (!GetDataFolder(dataFolder)) return opcua::status::BadConfigurationError;
  const opcua::TrustList trust = opcua::trustListInFolder(text::Utf16ToUtf8(dataFolder) + kUaPkiFolder);
  const StatusCode s = opcua::setDefaultEncryption(client_->config(), {LoadFileBytes(record_.Certificate)},
                                                   {LoadFileBytes(record_.PrivateKey)}, trust);
  encryptionReady_ = s.isGood();
  return s;
}

void UaConnection::StartConnect(bool first) {
  if (connect_.valid()) return;
  firstConnect_ = first;
  connectEnded_.store(false);
  // What is left of an earlier session ends here, on the loop thread, so
  // that its callbacks never run on the worker.
  if (!client_->subscriptionIds().empty() || client_->state().channelState == opcua::SecureChannelState::Open)
    client_->disconnect();
  if (record_.Encrypt && !encryptionReady_) {
    const StatusCode s = SetUpEncryption();
    if (!encryptionReady_) {
      std::promise<StatusCode> failed;
      failed.set_value(s);
      connect_ = failed.get_future();
      connectEnded_.store(true);
      return;
    }
  }
  // The record keeps its URL in the ANSI code page; servers read UTF-8.
  const std::string url = ToServer(text::AnsiToUtf16(record_.ServerUrl));
  const bool userName = record_.uaAuthentication;
  const std::string user = userName ? ToServer(record_.uaUserName) : std::string();
  const std::string password = userName ? ToServer(record_.uaPassword) : std::string();
  inBackground_.store(true);
  connect_ = std::async(std::launch::async, [this, url, userName, user, password] {
    const StatusCode s = userName ? client_->connectUsername(url, user, password) : client_->connect(url);
    // The loop takes the result up now, not at its next upkeep tick.
    connectEnded_.store(true);
    if (const win32::HWND window = loopWindow_.load()) win32::PostMessageW(window, WM_SVC_CONNECTED, 0, 0);
    return s;
  });
}

std::optional<std::pair<StatusCode, bool>> UaConnection::TakeConnectResult(bool wait) {
  if (!connect_.valid()) return std::nullopt;
  // Once the worker has marked its end only its return is left to wait for.
  if (!wait && !connectEnded_.load()) return std::nullopt;
  connect_.wait();
  inBackground_.store(false);
  return std::make_pair(connect_.get(), firstConnect_);
}

bool UaConnection::ResumeBlockingReadsIfAnswered() {
  if (!pausedAtMessage_ || Connecting() || client_->messagesReceived() == *pausedAtMessage_) return false;
  pausedAtMessage_.reset();
  return true;
}

UaConnection* UaConnectionOf(UaServerRecord& record) {
  ServerConnection* connection = record.connection.get();
  return connection && connection->kind == kServerUa ? static_cast<UaConnection*>(connection) : nullptr;
}

bool UaConnectInFlight(UaServerRecord& record) {
  const UaConnection* connection = UaConnectionOf(record);
  return connection && connection->Connecting();
}

void ConnectUaServer(const SourceParts& source, UaServerRecord& record) {
  // The old client ends while still attached, so its subscription's end is
  // seen on the record.
  if (UaConnection* old = UaConnectionOf(record)) {
    // A connect still in flight is waited for; its first line gets its end.
    if (const auto result = old->TakeConnectResult(true); result && result->second)
      LogConnectResult(source, record, result->first);
    old->client().disconnect();
  }
  record.connection.reset();
  auto fresh = std::make_unique<UaConnection>(source, record);
  UaConnection& connection = *fresh;
  record.connection = std::move(fresh);

  Log(source, logmsg::UaConnecting(record.OPCID, text::AnsiToUtf16(record.ServerUrl)));
  connection.StartConnect(true);
}

bool TakeUpUaConnect(const SourceParts& source, UaServerRecord& record) {
  UaConnection* connection = UaConnectionOf(record);
  if (!connection || !connection->Connecting()) return true;
  const std::optional<std::pair<StatusCode, bool>> result = connection->TakeConnectResult();
  if (!result) return false;
  const auto [s, first] = *result;
  Client& client = connection->client();
  if (s.code != 0) {
    if (first)
      LogConnectResult(source, record, s);
    else
      client.disconnect();  // the next tick starts from a closed client
    return true;
  }
  // What the state callback does after a connect on the loop thread. The
  // first connect waits for the answer, so that its items (303) come before
  // its 301; a reconnect takes the answer up in the upkeep.
  if (client.state().sessionState == opcua::SessionState::Activated) SubscribeNewSession(source, *connection, record);
  if (!first) return true;
  AwaitSubscriptionAnswer(*connection);
  CreateWantedItems(source, *connection, record);
  LogConnectResult(source, record, s);
  client.runIterate(kUaIterateMs);
  return true;
}

void KeepUaServerConnected(const SourceParts& source, UaServerRecord& record) {
  UaConnection* connection = UaConnectionOf(record);
  if (!connection) return;
  if (connection->Connecting()) {
    TakeUpUaConnect(source, record);
    return;
  }
  Client& client = connection->client();
  if (client.state().sessionState == opcua::SessionState::Activated) {
    // A subscription the server refused, did not answer in time or ended is
    // asked for again as its tries allow, so its tags come back once the
    // server has room; the answer comes in this step's traffic or a later one.
    if (HasSubscribedTags(record) && client.subscriptionIds().empty() &&
        connection->subscriptionTries().Due(SubscriptionTries::Clock::now(), client.messagesReceived()))
      AskForSubscription(source, *connection);
    client.runIterate(kUaIterateMs);
    CreateWantedItems(source, *connection, record);
    ResumeBlockingReadsOnAnswer(source, *connection, record);
    return;
  }
  // Reconnecting recreates the subscription when the connect is taken up.
  connection->StartConnect(false);
}

void ReadUaTagAsync(const SourceParts& source, UaServerRecord& record, std::u16string_view key, const TagConfig& tag) {
  UaConnection* connection = UaConnectionOf(record);
  if (!connection) return;
  const std::optional<opcua::NodeId> node = ParseUaTagKey(key);
  if (!node) return;
  if (connection->Connecting()) return;  // the worker has the client
  opcua::ReadValueId item;
  item.nodeId = *node;
  item.attributeId = uint32_t(opcua::AttributeId::Value);
  uint32_t requestId = 0;
  const StatusCode s = connection->client().readAsync(
      item, opcua::TimestampsToReturn::Neither,
      [source, connection, tagId = tag.TagID](Client&, uint32_t id, StatusCode status, const opcua::DataValue& value) {
        UaReadResponseCallback(source, connection->record(), tagId, id, status, value);
      },
      &requestId);
  Log(source, s.code == 0 ? logmsg::UaReadRequested(record.OPCID, tag.TagID, requestId)
                          : logmsg::UaReadRequestFailed(record.OPCID, tag.TagID, requestId, StatusName(s)));
}

void ReadUaTagSync(const SourceParts& source, UaServerRecord& record, std::u16string_view key, const TagConfig& tag) {
  UaConnection* connection = UaConnectionOf(record);
  if (!connection) return;
  const std::optional<opcua::NodeId> node = ParseUaTagKey(key);
  if (!node) return;
  if (connection->Connecting()) return;  // the worker has the client
  ResumeBlockingReadsOnAnswer(source, *connection, record);
  if (connection->BlockingReadsPaused()) {
    ReadUaTagWithoutWaiting(source, *connection, record, *node, tag.TagID);
    return;
  }
  Client& client = connection->client();
  const uint64_t messagesBefore = client.messagesReceived();
  opcua::Variant value;
  const StatusCode s = client.readValueAttribute(*node, value);
  FinishUaSyncRead(source, record, tag.TagID, s, value);
  // A value whose status is BadTimeout came with an answer: only silence pauses.
  if (s == opcua::status::BadTimeout && client.messagesReceived() == messagesBefore) {
    connection->PauseBlockingReads(messagesBefore);
    Log(source, logmsg::UaBlockingReadsPaused(record.OPCID), true);
  }
}

void FinishUaSyncRead(const SourceParts& source, const UaServerRecord& record, int32_t tagId, StatusCode status,
                      const opcua::Variant& value) {
  // Uncertain values are not stored either: only exactly Good.
  if (status.code != 0) {
    Log(source, logmsg::UaSyncReadFailed(record.OPCID, tagId, StatusName(status)));
    return;
  }
  StoreUaValue(source, tagId, value, 0);
  Log(source, logmsg::UaSyncReadDone(record.OPCID, tagId));
}

StatusCode SyncReadResult(StatusCode serviceResult, const opcua::DataValue* answer, opcua::Variant& value) {
  if (serviceResult.isBad()) return serviceResult;
  if (!answer) return opcua::status::BadUnexpectedError;
  if (answer->hasStatus && answer->status != opcua::status::Good) return answer->status;
  if (!answer->hasValue) return opcua::status::BadUnexpectedError;
  value = answer->value;
  return opcua::status::Good;
}

void UaClientStateCallback(const SourceParts& source, UaConnection& connection, opcua::SecureChannelState channelState,
                           opcua::SessionState sessionState, StatusCode) {
  PrintState(channelState, sessionState);
  if (sessionState != opcua::SessionState::Activated) return;
  UaServerRecord* record = connection.record();
  if (!record || !HasSubscribedTags(*record)) return;
  // On the connect's worker the record is the loop thread's: the
  // subscription follows when the loop takes the connect up.
  if (connection.ConnectingInBackground()) return;
  SubscribeNewSession(source, connection, *record);
}

bool UaSubscriptionAnswerCallback(const SourceParts& source, UaConnection& connection, Client& client,
                                  const opcua::CreateSubscriptionResponse& response, bool late) {
  SubscriptionTries& tries = connection.subscriptionTries();
  const StatusCode s = response.responseHeader.serviceResult;
  if (late) {
    tries.LateAnswerCame();
  } else if (s.code == 0) {
    tries.Answered();
  } else if (client.state().sessionState != opcua::SessionState::Activated) {
    tries.Ended();  // the session ended: its next one asks afresh
    return false;
  } else {
    NoteSubscriptionFailed(source, connection, client, s);
    return false;
  }
  if (s.code != 0) return false;  // a late refusal
  // One subscription per server: the first made is kept, also when its
  // answer came late; one made beside it is deleted on the server.
  UaServerRecord* record = connection.record();
  if (!record || client.subscriptionIds().size() > 1) return false;
  tries.Made();
  record->subscriptionId = response.subscriptionId;
  connection.WantItemsFor(response.subscriptionId);
  return true;
}

void UaSubscriptionDeletedCallback(const SourceParts& source, UaServerRecord* record, uint32_t subscriptionId) {
  if (!record) return;
  Log(source, logmsg::UaSubscriptionDeleted(record->OPCID, subscriptionId));
  record->subscriptionId = 0;
}

void UaSubscriptionInactivityCallback(const SourceParts& source, UaServerRecord* record, uint32_t subscriptionId) {
  if (!record) return;
  Log(source, logmsg::UaSubscriptionInactive(record->OPCID, subscriptionId));
  record->subscriptionId = 0;
}

void UaNotificationsLostCallback(const SourceParts& source, const UaServerRecord* record, uint32_t subscriptionId,
                                 uint32_t first, uint32_t last, StatusCode why) {
  if (!record) return;
  Log(source, logmsg::UaNotificationsLost(record->OPCID, subscriptionId, first, last, StatusName(why)));
}

void UaDataChangeCallback(const SourceParts& source, const UaServerRecord* record, uint32_t subscriptionId,
                          int32_t tagId, const opcua::DataValue& value) {
  if (record && value.hasValue) StoreUaValue(source, tagId, value.value, QualityOf(value));
  Log(source, logmsg::UaDataChange(record ? record->OPCID : -1, subscriptionId, tagId, !value.hasValue));
}

void UaReadResponseCallback(const SourceParts& source, const UaServerRecord* record, int32_t tagId, uint32_t requestId,
                            StatusCode status, const opcua::DataValue& value) {
  // Answers that come while the client closes belong to no record: dropped.
  if (!record) return;
  if (status.code != 0) {
    Log(source, logmsg::UaReadResponseFailed(record->OPCID, tagId, requestId, u": NoData", StatusName(status)));
    return;
  }
  if (value.hasValue) StoreUaValue(source, tagId, value.value, QualityOf(value));
  Log(source, logmsg::UaReadResponse(record->OPCID, tagId, requestId, !value.hasValue));
}

void UaSyncReadAnswerCallback(const SourceParts& source, const UaServerRecord* record, int32_t tagId, StatusCode status,
                              const opcua::DataValue& answer) {
  if (!record) return;  // the client closes: the answer belongs to no record
  opcua::Variant value;
  const StatusCode s = SyncReadResult(status, &answer, value);
  FinishUaSyncRead(source, *record, tagId, s, value);
}

void UaStackLogCallback(const SourceParts& source, opcua::LogLevel level, opcua::LogCategory category,
                        std::string_view message) {
  std::u16string text = text::Utf8ToUtf16(message);
  if (text.size() > kStackLinePartMax) text.resize(kStackLinePartMax);
  Log(source, logmsg::UaStackLine(text::Utf8ToUtf16(opcua::logLevelName(level)),
                                  text::Utf8ToUtf16(opcua::logCategoryName(category)), text));
}

}  // namespace qiro::service
