// The OPC UA source: one client per OPC UA server record, a subscription for
// the subscribed tags, asynchronous and synchronous reads of the polled
// ones, and the callbacks that store what arrives.
//
// Everything runs on the loop thread but connecting, which runs on a worker
// thread per connect; the callbacks run inside the client's connect,
// runIterate and service calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "opcua/Client.h"
#include "service/model/OpcServerRecord.h"
#include "service/model/SourceParts.h"
#include "service/sources/SubscriptionTries.h"

namespace qiro::service {

// Constants of the client, the subscription and the monitored items.
inline constexpr uint32_t kUaRequestTimeoutMs = 5000;
inline constexpr uint32_t kUaChannelLifetimeMs = 600000;
inline constexpr uint32_t kUaSessionTimeoutMs = 1200000;
inline constexpr uint32_t kUaIterateMs = 1000;    // after a connect, and per upkeep step
inline constexpr uint32_t kUaAnswerPollMs = 100;  // steps while waiting for an answer
inline constexpr char kUaPkiFolder[] = "pki";     // the trust list, in the data folder

// The client of one OPC UA record, kept as the record's connection. The
// client's callbacks capture the connection and reach the record through
// it; destroying the connection detaches the record first, so that
// callbacks of the closing client find none.
//
// Connecting runs on a worker thread, so that a server that does not answer
// holds up no other: while a connect is in flight the worker alone uses the
// client, and the loop thread takes up the result once it is there. The
// worker posts WM_SVC_CONNECTED to the loop's window when it has ended.
class UaConnection : public ServerConnection {
 public:
  UaConnection(const SourceParts& source, UaServerRecord& record);
  // Waits for a connect in flight (it ends by the request time-out).
  ~UaConnection() override;

  // The client; not while a connect is in flight.
  opcua::Client& client() { return *client_; }
  // The record of this connection; null once the connection closes.
  UaServerRecord* record() const { return attached_; }

  // Starts connecting on a worker thread as the record says: with a user
  // name or anonymously. With Encrypt set, only once the client certificate,
  // its key and the trust list are in place (tried again here until they
  // are): never unsecured. `first` tells the connect of ConnectUaServer from
  // the upkeep's reconnects. Nothing while a connect is in flight.
  void StartConnect(bool first);
  bool Connecting() const { return connect_.valid(); }
  // A connect in flight whose result is there to be taken up.
  bool ConnectEnded() const { return connect_.valid() && connectEnded_.load(); }
  // A connect in flight while the worker runs it (the state callback then
  // leaves the subscription to the loop thread).
  bool ConnectingInBackground() const { return inBackground_.load(); }
  // The result of the connect in flight once it has ended (with `wait`:
  // once it ends), and whether it was the first; none while it runs or when
  // none was started.
  std::optional<std::pair<opcua::StatusCode, bool>> TakeConnectResult(bool wait = false);

  // When the subscription is asked for again (and whether a refusal is
  // logged).
  SubscriptionTries& subscriptionTries() { return subscriptionTries_; }
  // A subscription taken inside the client's calls gets its items at the
  // next safe point of the loop: the subscription id, once.
  void WantItemsFor(uint32_t subscriptionId) { itemsWantedFor_ = subscriptionId; }
  std::optional<uint32_t> TakeItemsWanted() { return std::exchange(itemsWantedFor_, std::nullopt); }

  // A blocking read that timed out pauses blocking reads until the server
  // answers again (any message counts: a keep-alive, a late answer, a
  // connect); meanwhile its synchronous reads go out asynchronously, so that
  // a hung server costs the loop one time-out, not one per read.
  bool BlockingReadsPaused() const { return pausedAtMessage_.has_value(); }
  // `messagesBefore`: the client's count of messages before the read.
  void PauseBlockingReads(uint64_t messagesBefore) { pausedAtMessage_ = messagesBefore; }
  // Ends a pause once the server has answered since it began; true then.
  // Not while a connect is in flight (the worker has the client).
  bool ResumeBlockingReadsIfAnswered();

 private:
  opcua::StatusCode SetUpEncryption();

  UaServerRecord& record_;
  UaServerRecord* attached_;  // what the callbacks see: null while the client closes
  std::unique_ptr<opcua::Client> client_;
  bool encryptionReady_ = false;
  std::future<opcua::StatusCode> connect_;
  std::atomic<bool> connectEnded_{false};  // set by the worker as its last step
  const std::atomic<win32::HWND>& loopWindow_;
  std::atomic<bool> inBackground_{false};
  bool firstConnect_ = false;
  std::optional<uint64_t> pausedAtMessage_;  // the client's message count when blocking reads paused
  SubscriptionTries subscriptionTries_;
  std::optional<uint32_t> itemsWantedFor_;
};

// The record's client; null when it has none.
UaConnection* UaConnectionOf(UaServerRecord& record);
// True while the record's client is connecting on its worker.
bool UaConnectInFlight(UaServerRecord& record);

// Replaces the record's client with a new one (log 300) and starts
// connecting it on a worker thread.
void ConnectUaServer(const SourceParts& source, UaServerRecord& record);
// Takes up an ended connect on the loop thread: asks for the subscription,
// and for the first connect waits for its answer (303, 302 when refused or
// timed out, 310 per refused item), then logs 301 and, on success, runs
// kUaIterateMs to settle; a failed reconnect disconnects. False while the
// connect still runs.
bool TakeUpUaConnect(const SourceParts& source, UaServerRecord& record);
// One upkeep step: a connect in flight is taken up once it has ended; an
// active session asks again, when SubscriptionTries says so, for a
// subscription its tags lack (refused, timed out or ended), without waiting
// for the answer; then it processes its traffic for up to kUaIterateMs (not
// waiting when nothing is outstanding) and makes the items of a subscription
// answered meanwhile; any other state starts connecting again.
void KeepUaServerConnected(const SourceParts& source, UaServerRecord& record);
// Sends an asynchronous Read of the tag's value (log 305).
void ReadUaTagAsync(const SourceParts& source, UaServerRecord& record, std::u16string_view key, const TagConfig& tag);
// Reads the tag's value and stores a Good one with quality 0 (log 307).
// A read that times out without any message of the server meanwhile pauses
// blocking reads of the server (312); while they are paused the read goes
// out asynchronously and its answer ends as a blocking read's would
// (`UaSyncReadAnswerCallback`). The first answer of the server ends the
// pause (312).
void ReadUaTagSync(const SourceParts& source, UaServerRecord& record, std::u16string_view key, const TagConfig& tag);
// The end of a synchronous read: stores the value with quality 0 when the
// status is exactly Good, and logs 307 (with the status name otherwise).
void FinishUaSyncRead(const SourceParts& source, const UaServerRecord& record, int32_t tagId, opcua::StatusCode status,
                      const opcua::Variant& value);
// What a synchronous read makes of a Read answer: the service result when
// it is not Good, else the value's status when it is not Good, else the
// value (BadUnexpectedError without one).
opcua::StatusCode SyncReadResult(opcua::StatusCode serviceResult, const opcua::DataValue* answer,
                                 opcua::Variant& value);

// Callbacks of the client, with what their captures carry: the connection,
// or its record (null while the client closes: it belongs to none then);
// a data change and a read answer also the TagID they were made for.
void UaClientStateCallback(const SourceParts& source, UaConnection& connection, opcua::SecureChannelState channelState,
                           opcua::SessionState sessionState, opcua::StatusCode connectStatus);
// The answer to the record's CreateSubscription (or its failure, or a late
// answer): the first subscription made is kept, and its items follow at the
// next safe point; one made beside it is deleted (false). A refusal or
// time-out is logged (302) when SubscriptionTries says so.
bool UaSubscriptionAnswerCallback(const SourceParts& source, UaConnection& connection, opcua::Client& client,
                                  const opcua::CreateSubscriptionResponse& response, bool late);
void UaSubscriptionDeletedCallback(const SourceParts& source, UaServerRecord* record, uint32_t subscriptionId);
void UaSubscriptionInactivityCallback(const SourceParts& source, UaServerRecord* record, uint32_t subscriptionId);
void UaNotificationsLostCallback(const SourceParts& source, const UaServerRecord* record, uint32_t subscriptionId,
                                 uint32_t first, uint32_t last, opcua::StatusCode why);
void UaDataChangeCallback(const SourceParts& source, const UaServerRecord* record, uint32_t subscriptionId,
                          int32_t tagId, const opcua::DataValue& value);
void UaReadResponseCallback(const SourceParts& source, const UaServerRecord* record, int32_t tagId, uint32_t requestId,
                            opcua::StatusCode status, const opcua::DataValue& value);
// The answer of a synchronous read sent asynchronously: ends as
// FinishUaSyncRead (log 307); dropped while the client closes.
void UaSyncReadAnswerCallback(const SourceParts& source, const UaServerRecord* record, int32_t tagId,
                              opcua::StatusCode status, const opcua::DataValue& value);
// The client's logger in debug mode: "[OPC UA] level/category\t message".
void UaStackLogCallback(const SourceParts& source, opcua::LogLevel level, opcua::LogCategory category,
                        std::string_view message);

}  // namespace qiro::service
