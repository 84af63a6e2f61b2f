#pragma once
// The OPC UA client: one secure channel and one session to one server, the
// services the system uses, subscriptions with data-change monitored items.
//
// Single-threaded: nothing happens outside the client's own calls. Network
// input is processed, and callbacks run, only inside connect(),
// runIterate() and the service calls, on the calling thread. A client may be
// created on one thread and used from another, one thread at a time. The
// client must not be destroyed from inside one of its callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "opcua/Certificate.h"
#include "opcua/ChannelState.h"
#include "opcua/Limits.h"
#include "opcua/Log.h"
#include "opcua/Messages.h"
#include "opcua/StatusCode.h"
#include "opcua/Types.h"

namespace qiro::opcua {

enum class SessionState : int {
  Closed = 0,
  CreateRequested = 1,
  Created = 2,
  ActivateRequested = 3,
  Activated = 4,
  Closing = 5,
};

struct ClientState {
  SecureChannelState channelState = SecureChannelState::Fresh;
  SessionState sessionState = SessionState::Closed;
  StatusCode connectStatus;
};

class Client;

using StateCallback =
    std::function<void(Client&, SecureChannelState channelState, SessionState sessionState, StatusCode connectStatus)>;
// What a caller needs to know of a subscription, an item or a read travels
// in the callback's own captures.
using SubscriptionCallback = std::function<void(Client&, uint32_t subscriptionId)>;
using StatusChangeCallback = std::function<void(Client&, uint32_t subscriptionId, const StatusChangeNotification&)>;
using DataChangeCallback =
    std::function<void(Client&, uint32_t subscriptionId, uint32_t monitoredItemId, const DataValue&)>;
using DeleteMonitoredItemCallback = std::function<void(Client&, uint32_t subscriptionId, uint32_t monitoredItemId)>;
using AsyncReadCallback = std::function<void(Client&, uint32_t requestId, StatusCode status, const DataValue&)>;
// Notification messages first..last of a subscription that could not be had
// again (Republish failed, or the gap was longer than is asked for): the
// values they carried are lost.
using NotificationsLostCallback =
    std::function<void(Client&, uint32_t subscriptionId, uint32_t first, uint32_t last, StatusCode why)>;
// The answer to createSubscriptionAsync, or its failure (BadTimeout when
// none came within the time-out). With a Good answer the client holds the
// subscription already: true keeps it, false deletes it on the server
// (without waiting; its callbacks do not run). An answer that comes after
// its request timed out, while the session lasts, is handed over again with
// `late` set: the server made that subscription all the same.
using CreateSubscriptionCallback = std::function<bool(Client&, const CreateSubscriptionResponse& response, bool late)>;

inline constexpr const char* kClientApplicationUri = "urn:qiroopc.application";

struct ClientConfig {
  ClientConfig();

  ApplicationDescription clientDescription;  // application URI "urn:qiroopc.application", type Client
  Logger logger;                             // stdout, info and above; empty: silent
  StateCallback stateCallback;
  SubscriptionCallback subscriptionInactivityCallback;
  NotificationsLostCallback notificationsLostCallback;

  uint32_t timeout = 5000;                     // ms, per request and for connecting
  uint32_t secureChannelLifeTime = 600000;     // ms
  uint32_t requestedSessionTimeout = 1200000;  // ms
  std::string sessionName = "QiroOPC session";
  ConnectionLimits connectionLimits;
  binary::DecodeLimits decodeLimits;
  uint32_t maxOutstandingPublishRequests = 10;  // Publish requests kept at the server

  // Encryption, set up by setDefaultEncryption (opcua/Security.h): the
  // client then connects only to Sign or SignAndEncrypt endpoints of these
  // policies, after verifying the server certificate against the trust list.
  bool encrypt = false;
  ByteString certificate;  // DER, the leaf first
  ByteString privateKey;   // DER
  TrustList trustList;
  std::vector<std::string> securityPolicies;  // strongest first
};

// What createDataChanges() needs for one monitored item.
struct DataChangeItem {
  MonitoredItemCreateRequest request;
  DataChangeCallback onChange;
  DeleteMonitoredItemCallback onDelete;
};

// Defaults: publishing interval 500 ms, lifetime count 10000, keep-alive
// count 10, no notification limit, publishing enabled, priority 0.
CreateSubscriptionRequest defaultCreateSubscriptionRequest();
// Defaults: Value attribute, Reporting, sampling interval 250 ms, queue size
// 1, discard oldest.
MonitoredItemCreateRequest defaultMonitoredItemCreateRequest(const NodeId& nodeId);

class Client {
 public:
  explicit Client(ClientConfig config = ClientConfig());
  ~Client();  // disconnects
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Configuration; changes apply from the next connect.
  ClientConfig& config();

  // Opens a secure channel and an anonymous session at `url`. Good at once
  // when the session is already active. Works again after a failure or a
  // dropped connection; subscriptions of an earlier session are gone (their
  // delete callbacks ran) and are created anew by the caller.
  StatusCode connect(const std::string& url);
  // As connect, with a user-name token. The password is encrypted as the
  // endpoint's token policy asks (its own security policy, or the
  // channel's); it is never sent in clear: when neither encrypts it, this
  // fails with BadSecurityModeInsufficient before it is sent.
  StatusCode connectUsername(const std::string& url, const std::string& userName, const std::string& password);
  // Closes session and channel; the subscriptions' delete callbacks run.
  StatusCode disconnect();
  ClientState state() const;

  // Processes network input for up to `timeoutMs`: waits for the first
  // input (only while a request or Publish is outstanding: else it takes in
  // what is there, a close too, and returns at once), then handles every
  // message already received and, while the server says it holds more
  // notifications, those too; returns when nothing more is there, or at
  // the time-out. Publish responses,
  // asynchronous read responses, time-outs and connection loss are handled
  // here. Good while connected, else the connect status.
  StatusCode runIterate(uint32_t timeoutMs);

  // --- discovery (no session needed) ---
  // Over the open channel, or a channel of its own to `url` for the call.
  StatusCode getEndpoints(const std::string& url, std::vector<EndpointDescription>& endpoints);

  // --- browse ---
  BrowseResponse browse(const BrowseRequest& request);
  BrowseNextResponse browseNext(const BrowseNextRequest& request);
  // Browses one node in pages of 1000 references (so that each answer fits
  // a server's message size) and follows continuation points until done or
  // until `maxReferences` references were collected; a continuation point
  // still held then (or after an error) is released.
  // GoodResultsMayBeIncomplete when the bound cut the result, or when the
  // server sent many pages in a row without references (logged).
  StatusCode browseAll(const BrowseDescription& description, std::vector<ReferenceDescription>& references,
                       size_t maxReferences = 100000);

  // --- read ---
  ReadResponse read(const ReadRequest& request);
  // The attribute's value; a non-Good status of the value is returned as the result.
  StatusCode readAttribute(const NodeId& nodeId, AttributeId attribute, Variant& value);
  StatusCode readValueAttribute(const NodeId& nodeId, Variant& value);
  StatusCode readDataTypeAttribute(const NodeId& nodeId, NodeId& dataType);
  StatusCode readDisplayNameAttribute(const NodeId& nodeId, LocalizedText& displayName);
  StatusCode readBrowseNameAttribute(const NodeId& nodeId, QualifiedName& browseName);
  StatusCode readAccessLevelAttribute(const NodeId& nodeId, uint8_t& accessLevel);
  // Sends a Read of one attribute; `callback` runs inside a later
  // runIterate (or another call) with the response or a failure status.
  StatusCode readAsync(const ReadValueId& item, TimestampsToReturn timestamps, AsyncReadCallback callback,
                       uint32_t* requestId);

  // --- subscriptions ---
  // Its Publish requests are sent from the next runIterate, so that the
  // server creates the items first. A subscription whose answer comes after
  // the request timed out is deleted on the server.
  CreateSubscriptionResponse createSubscription(const CreateSubscriptionRequest& request,
                                                StatusChangeCallback onStatusChange, SubscriptionCallback onDelete);
  // Sends a CreateSubscription without waiting: `onAnswer` runs inside a
  // later runIterate (or another call) with the answer or the failure, and
  // again with an answer that comes after the time-out. Bad when the request
  // could not be sent; `onAnswer` does not run then.
  StatusCode createSubscriptionAsync(const CreateSubscriptionRequest& request, StatusChangeCallback onStatusChange,
                                     SubscriptionCallback onDelete, CreateSubscriptionCallback onAnswer);
  DeleteSubscriptionsResponse deleteSubscriptions(const DeleteSubscriptionsRequest& request);
  StatusCode deleteSubscription(uint32_t subscriptionId);

  MonitoredItemCreateResult createDataChange(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                             const MonitoredItemCreateRequest& item, DataChangeCallback onChange,
                                             DeleteMonitoredItemCallback onDelete);
  // Many items at once: in as many requests as the server's operation limit
  // (MaxMonitoredItemsPerCall) and message limits ask, all sent before the
  // answers are collected. One result per item, in order; the service
  // result is Good when any request was answered, else the first failure.
  CreateMonitoredItemsResponse createDataChanges(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                 std::vector<DataChangeItem> items);
  DeleteMonitoredItemsResponse deleteMonitoredItems(const DeleteMonitoredItemsRequest& request);
  StatusCode deleteMonitoredItem(uint32_t subscriptionId, uint32_t monitoredItemId);

  // Ids of the subscriptions the client holds.
  std::vector<uint32_t> subscriptionIds() const;

  // Messages taken in from the server so far, whatever they answer:
  // responses, Publish answers (keep-alives too), answers that came after
  // their request had timed out. It grows only while the server answers.
  uint64_t messagesReceived() const;

 private:
  // The session, its subscriptions and the secure channel below them.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiro::opcua
