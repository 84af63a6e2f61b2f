// The OPC UA source: one client per OPC UA server record, a subscription for
// the subscribed tags, asynchronous and synchronous reads of the polled
// ones, and the callbacks that store what arrives.
//
// Everything runs on the loop thread; the callbacks run inside the client's
// connect, runIterate and service calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "opcua/Client.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

struct ServiceObject;

// Constants of the client, the subscription and the monitored items.
inline constexpr uint32_t kUaRequestTimeoutMs = 5000;
inline constexpr uint32_t kUaChannelLifetimeMs = 600000;
inline constexpr uint32_t kUaSessionTimeoutMs = 1200000;
inline constexpr uint32_t kUaIterateMs = 1000;  // after a connect, and per upkeep step
inline constexpr char kUaPkiFolder[] = "pki";   // the trust list, in the data folder

// The client of one OPC UA record, kept as the record's connection. The
// client's context is the record, so callbacks find it; destroying the
// connection detaches the record first, so that callbacks of the closing
// client find none.
class UaConnection : public ServerConnection {
 public:
  UaConnection(ServiceObject& service, OpcServerRecord& record);
  ~UaConnection() override;

  opcua::Client& client() { return *client_; }

  // Connects as the record says: with a user name or anonymously. With
  // Encrypt set, only once the client certificate, its key and the trust
  // list are in place (tried again here until they are): never unsecured.
  opcua::StatusCode Connect();

 private:
  opcua::StatusCode SetUpEncryption();

  OpcServerRecord& record_;
  std::unique_ptr<opcua::Client> client_;
  bool encryptionReady_ = false;
};

// The record's client; null when it has none.
UaConnection* UaConnectionOf(OpcServerRecord& record);
// The record whose client this is; null for an unknown or detached client.
OpcServerRecord* UaRecordOf(const opcua::Client& client);

// Replaces the record's client with a new one and connects it (log 300,
// 301); on success gives it kUaIterateMs to settle.
void ConnectUaServer(ServiceObject& service, OpcServerRecord& record);
// One upkeep step: an active session processes its traffic for up to
// kUaIterateMs; any other state connects again (a failure disconnects).
void KeepUaServerConnected(ServiceObject& service, OpcServerRecord& record);
// Sends an asynchronous Read of the tag's value (log 305).
void ReadUaTagAsync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key,
                    const TagConfig& tag);
// Reads the tag's value and stores a Good one with quality 0 (log 307).
void ReadUaTagSync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key,
                   const TagConfig& tag);
// The end of a synchronous read: stores the value with quality 0 when the
// status is exactly Good, and logs 307 (with the status name otherwise).
void FinishUaSyncRead(ServiceObject& service, const OpcServerRecord& record, const TagConfig& tag,
                      opcua::StatusCode status, const opcua::Variant& value);

// Callbacks of the client.
void UaClientStateCallback(ServiceObject& service, opcua::Client& client, opcua::SecureChannelState channelState,
                           opcua::SessionState sessionState, opcua::StatusCode connectStatus);
void UaSubscriptionDeletedCallback(ServiceObject& service, opcua::Client& client, uint32_t subscriptionId,
                                   void* subscriptionContext);
void UaSubscriptionInactivityCallback(ServiceObject& service, opcua::Client& client, uint32_t subscriptionId,
                                      void* subscriptionContext);
void UaDataChangeCallback(ServiceObject& service, opcua::Client& client, uint32_t subscriptionId,
                          void* subscriptionContext, uint32_t monitoredItemId, void* monitoredItemContext,
                          const opcua::DataValue& value);
void UaReadResponseCallback(ServiceObject& service, opcua::Client& client, void* userdata, uint32_t requestId,
                            opcua::StatusCode status, const opcua::DataValue& value);
// The client's logger in debug mode: "[OPC UA] level/category\t message".
void UaStackLogCallback(ServiceObject& service, opcua::LogLevel level, opcua::LogCategory category,
                        std::string_view message);

}  // namespace qiro::service
