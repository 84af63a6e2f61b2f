/*
 * Plain value structs for the request and response bodies of an OPC UA client, each handing its
 * members in wire order to a visitor that encodes or decodes them. Structs with a kEncodingId
 * travel as a message body or inside an ExtensionObject, where that id tells the reader which
 * struct follows; those without one are embedded in a parent and carry no id. In use, a secure
 * channel is opened first, then a session is created and activated, and after that come browsing,
 * reading and subscriptions. Ids and nonces returned by one step are inputs of later ones, such as
 * the session's authentication token in every later request header.
 */
#pragma once
// The structures of the services the client uses, with their binary encoding
// ids. Field names and order follow the OPC UA service definitions.

#include <cstdint>
#include <string>
#include <vector>

#include "opcua/Fields.h"
#include "opcua/Types.h"

namespace qiro::opcua {

// --- enumerations -------------------------------------------------------------

enum class ApplicationType : int32_t { Server = 0, Client = 1, ClientAndServer = 2, DiscoveryServer = 3 };
// Zero is Invalid rather than None, so an endpoint whose mode was never filled in does not pass
// for an unsecured one.
enum class MessageSecurityMode : int32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };
enum class UserTokenType : int32_t { Anonymous = 0, UserName = 1, Certificate = 2, IssuedToken = 3 };
// Issue asks for a new channel; Renew asks for a fresh token on the channel that is already open.
enum class SecurityTokenRequestType : int32_t { Issue = 0, Renew = 1 };
enum class BrowseDirection : int32_t { Forward = 0, Inverse = 1, Both = 2, Invalid = 3 };
// The values are distinct bits so that they can be combined in BrowseDescription::nodeClassMask:
// Object and Variable together are 1 | 2 = 3.
enum class NodeClass : int32_t {
  Unspecified = 0,
  Object = 1,
  Variable = 2,
  Method = 4,
  ObjectType = 8,
  VariableType = 16,
  ReferenceType = 32,
  DataType = 64,
  View = 128,
};
enum class TimestampsToReturn : int32_t { Source = 0, Server = 1, Both = 2, Neither = 3, Invalid = 4 };
enum class MonitoringMode : int32_t { Disabled = 0, Sampling = 1, Reporting = 2 };

// "SERVER", "CLIENT", "CLIENTANDSERVER", "DISCOVERYSERVER"; "" otherwise.
const char* applicationTypeName(ApplicationType type);
// "None", "Sign", "SignAndEncrypt"; "Invalid" otherwise.
const char* messageSecurityModeName(MessageSecurityMode mode);

// --- common -------------------------------------------------------------------

struct RequestHeader {
  // Taken from CreateSessionResponse::authenticationToken. It stays a null node id in requests
  // sent before a session exists, such as GetEndpoints, OpenSecureChannel and CreateSession.
  NodeId authenticationToken;
  DateTime timestamp;
  // Chosen by the client and echoed in ResponseHeader::requestHandle.
  uint32_t requestHandle = 0;
  // A bit mask of the diagnostics wanted. Zero asks for none, so the diagnosticInfos arrays of
  // responses may be empty and must not be indexed in step with results.
  uint32_t returnDiagnostics = 0;
  std::string auditEntryId;
  // Milliseconds; 0 means no timeout.
  uint32_t timeoutHint = 0;
  ExtensionObject additionalHeader;
  // The list, not the member declarations, fixes the wire layout. The binary encoding carries no
  // field names, so swapping two entries or leaving one out makes the peer misread everything
  // after that point.
  QIRO_UA_FIELDS(authenticationToken, timestamp, requestHandle, returnDiagnostics, auditEntryId, timeoutHint,
                 additionalHeader)
};

struct ResponseHeader {
  DateTime timestamp;
  uint32_t requestHandle = 0;
  // The outcome of the whole call. A good value here still leaves the per-item status codes in the
  // results arrays to be checked.
  StatusCode serviceResult;
  DiagnosticInfo serviceDiagnostics;
  // Shared texts for the diagnostics of this response: symbolicId, namespaceUri, localizedText and
  // locale in a DiagnosticInfo are indexes into this table, not values in themselves.
  std::vector<std::string> stringTable;
  ExtensionObject additionalHeader;
  QIRO_UA_FIELDS(timestamp, requestHandle, serviceResult, serviceDiagnostics, stringTable, additionalHeader)
};

// Can arrive in place of the response that was expected, so a receiver has to compare the type id
// with 397 before decoding the body as the specific response.
struct ServiceFault {
  static constexpr uint32_t kEncodingId = 397;
  ResponseHeader responseHeader;
  QIRO_UA_FIELDS(responseHeader)
};

struct ApplicationDescription {
  std::string applicationUri;
  std::string productUri;
  LocalizedText applicationName;
  // Client suits the description this side sends in CreateSessionRequest; decoding a server's
  // description overwrites it.
  ApplicationType applicationType = ApplicationType::Client;
  std::string gatewayServerUri;
  std::string discoveryProfileUri;
  std::vector<std::string> discoveryUrls;
  QIRO_UA_FIELDS(applicationUri, productUri, applicationName, applicationType, gatewayServerUri, discoveryProfileUri,
                 discoveryUrls)
};

struct UserTokenPolicy {
  // Repeated in the policyId of the identity token at activation, which is how the server knows
  // which of its offered policies the token follows.
  std::string policyId;
  UserTokenType tokenType = UserTokenType::Anonymous;
  std::string issuedTokenType;
  std::string issuerEndpointUrl;
  // Empty means that the security policy of the enclosing endpoint also protects the user token.
  std::string securityPolicyUri;
  QIRO_UA_FIELDS(policyId, tokenType, issuedTokenType, issuerEndpointUrl, securityPolicyUri)
};

struct EndpointDescription {
  std::string endpointUrl;
  ApplicationDescription server;
  ByteString serverCertificate;
  MessageSecurityMode securityMode = MessageSecurityMode::Invalid;
  std::string securityPolicyUri;
  std::vector<UserTokenPolicy> userIdentityTokens;
  std::string transportProfileUri;
  // The server's own ranking, higher being better and comparable just among endpoints of the same
  // server. Endpoint selection looks at the mode first: SignAndEncrypt at level 5 wins over Sign
  // at level 10.
  uint8_t securityLevel = 0;
  QIRO_UA_FIELDS(endpointUrl, server, serverCertificate, securityMode, securityPolicyUri, userIdentityTokens,
                 transportProfileUri, securityLevel)
};

// --- discovery ----------------------------------------------------------------

struct GetEndpointsRequest {
  static constexpr uint32_t kEncodingId = 428;
  RequestHeader requestHeader;
  std::string endpointUrl;
  std::vector<std::string> localeIds;
  // Transport profiles to filter by; an empty list returns the endpoints of every profile.
  std::vector<std::string> profileUris;
  QIRO_UA_FIELDS(requestHeader, endpointUrl, localeIds, profileUris)
};

struct GetEndpointsResponse {
  static constexpr uint32_t kEncodingId = 431;
  ResponseHeader responseHeader;
  std::vector<EndpointDescription> endpoints;
  QIRO_UA_FIELDS(responseHeader, endpoints)
};

// --- secure channel -----------------------------------------------------------

struct OpenSecureChannelRequest {
  static constexpr uint32_t kEncodingId = 446;
  RequestHeader requestHeader;
  uint32_t clientProtocolVersion = 0;
  SecurityTokenRequestType requestType = SecurityTokenRequestType::Issue;
  MessageSecurityMode securityMode = MessageSecurityMode::None;
  // Random bytes that are combined with serverNonce of the response to derive the channel's
  // symmetric keys. With mode None no keys are derived and it can stay empty.
  ByteString clientNonce;
  // Milliseconds, and just a wish: the lifetime that counts is revisedLifetime in the returned
  // token.
  uint32_t requestedLifetime = 0;
  QIRO_UA_FIELDS(requestHeader, clientProtocolVersion, requestType, securityMode, clientNonce, requestedLifetime)
};

// A renewal keeps channelId and brings a new tokenId, so messages are matched to their keys by
// token and not by channel alone.
struct ChannelSecurityToken {
  uint32_t channelId = 0;
  uint32_t tokenId = 0;
  DateTime createdAt;
  // Milliseconds, so 3600000 is one hour. The renewal has to be sent before this time runs out, or
  // the channel can no longer be used.
  uint32_t revisedLifetime = 0;
  QIRO_UA_FIELDS(channelId, tokenId, createdAt, revisedLifetime)
};

struct OpenSecureChannelResponse {
  static constexpr uint32_t kEncodingId = 449;
  ResponseHeader responseHeader;
  uint32_t serverProtocolVersion = 0;
  ChannelSecurityToken securityToken;
  ByteString serverNonce;
  QIRO_UA_FIELDS(responseHeader, serverProtocolVersion, securityToken, serverNonce)
};

// Has no response struct because the server closes the channel without answering.
struct CloseSecureChannelRequest {
  static constexpr uint32_t kEncodingId = 452;
  RequestHeader requestHeader;
  QIRO_UA_FIELDS(requestHeader)
};

// --- session ------------------------------------------------------------------

struct SignedSoftwareCertificate {
  ByteString certificateData;
  ByteString signature;
  QIRO_UA_FIELDS(certificateData, signature)
};

// Both members stay empty when the security policy is None, as nothing is signed then.
struct SignatureData {
  std::string algorithm;
  ByteString signature;
  QIRO_UA_FIELDS(algorithm, signature)
};

struct CreateSessionRequest {
  static constexpr uint32_t kEncodingId = 461;
  RequestHeader requestHeader;
  ApplicationDescription clientDescription;
  std::string serverUri;
  std::string endpointUrl;
  std::string sessionName;
  // Separate from the channel nonce: the server signs the client certificate followed by these
  // bytes, and the result comes back as serverSignature.
  ByteString clientNonce;
  ByteString clientCertificate;
  // Milliseconds, like the revised value in the response, which is the one to keep the session
  // alive by.
  double requestedSessionTimeout = 0;
  uint32_t maxResponseMessageSize = 0;
  QIRO_UA_FIELDS(requestHeader, clientDescription, serverUri, endpointUrl, sessionName, clientNonce, clientCertificate,
                 requestedSessionTimeout, maxResponseMessageSize)
};

struct CreateSessionResponse {
  static constexpr uint32_t kEncodingId = 464;
  ResponseHeader responseHeader;
  NodeId sessionId;
  // Goes into the header of later requests and identifies the caller, so it should be kept out of
  // logs. sessionId is the public name of the session and cannot stand in for it.
  NodeId authenticationToken;
  double revisedSessionTimeout = 0;
  // The client signs the server certificate followed by this nonce for clientSignature in
  // ActivateSessionRequest, so it must be kept until activation.
  ByteString serverNonce;
  ByteString serverCertificate;
  std::vector<EndpointDescription> serverEndpoints;
  std::vector<SignedSoftwareCertificate> serverSoftwareCertificates;
  SignatureData serverSignature;
  uint32_t maxRequestMessageSize = 0;
  QIRO_UA_FIELDS(responseHeader, sessionId, authenticationToken, revisedSessionTimeout, serverNonce, serverCertificate,
                 serverEndpoints, serverSoftwareCertificates, serverSignature, maxRequestMessageSize)
};

struct AnonymousIdentityToken {
  static constexpr uint32_t kEncodingId = 321;
  std::string policyId;
  QIRO_UA_FIELDS(policyId)
};

struct UserNameIdentityToken {
  static constexpr uint32_t kEncodingId = 324;
  std::string policyId;
  std::string userName;
  // Bytes rather than text because it may hold ciphertext. An empty encryptionAlgorithm says that
  // these are the plain UTF-8 bytes of the password.
  ByteString password;
  std::string encryptionAlgorithm;
  QIRO_UA_FIELDS(policyId, userName, password, encryptionAlgorithm)
};

struct ActivateSessionRequest {
  static constexpr uint32_t kEncodingId = 467;
  RequestHeader requestHeader;
  SignatureData clientSignature;
  std::vector<SignedSoftwareCertificate> clientSoftwareCertificates;
  std::vector<std::string> localeIds;
  // Carries an encoded identity token with its encoding id as typeId: 321 for an anonymous user,
  // 324 for a user name and password.
  ExtensionObject userIdentityToken;
  // Proves possession of a key for tokens such as certificates; it stays empty for anonymous and
  // user name tokens.
  SignatureData userTokenSignature;
  QIRO_UA_FIELDS(requestHeader, clientSignature, clientSoftwareCertificates, localeIds, userIdentityToken,
                 userTokenSignature)
};

struct ActivateSessionResponse {
  static constexpr uint32_t kEncodingId = 470;
  ResponseHeader responseHeader;
  // Replaces the nonce from CreateSessionResponse: a further activation of the same session must
  // sign this one.
  ByteString serverNonce;
  std::vector<StatusCode> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, serverNonce, results, diagnosticInfos)
};

struct CloseSessionRequest {
  static constexpr uint32_t kEncodingId = 473;
  RequestHeader requestHeader;
  // With false, the subscriptions outlive the session on the server until their own lifetime runs
  // out.
  bool deleteSubscriptions = true;
  QIRO_UA_FIELDS(requestHeader, deleteSubscriptions)
};

struct CloseSessionResponse {
  static constexpr uint32_t kEncodingId = 476;
  ResponseHeader responseHeader;
  QIRO_UA_FIELDS(responseHeader)
};

// --- browse -------------------------------------------------------------------

struct ViewDescription {
  // A null id browses the whole address space instead of a view.
  NodeId viewId;
  DateTime timestamp;
  uint32_t viewVersion = 0;
  QIRO_UA_FIELDS(viewId, timestamp, viewVersion)
};

// Result mask bits of a browse description.
inline constexpr uint32_t kBrowseResultMaskAll = 63;

struct BrowseDescription {
  NodeId nodeId;
  BrowseDirection browseDirection = BrowseDirection::Forward;
  NodeId referenceTypeId;  // null: all references
  bool includeSubtypes = true;
  uint32_t nodeClassMask = 0;  // 0: all node classes
  // One bit for each optional field of ReferenceDescription; 63 is the six low bits set. The
  // target's nodeId has no bit, since it is returned regardless.
  uint32_t resultMask = kBrowseResultMaskAll;
  QIRO_UA_FIELDS(nodeId, browseDirection, referenceTypeId, includeSubtypes, nodeClassMask, resultMask)
};

struct ReferenceDescription {
  NodeId referenceTypeId;
  bool isForward = true;
  // Expanded because the target may live on another server: a non-zero serverIndex means that its
  // node id cannot be browsed or read through this session.
  ExpandedNodeId nodeId;
  QualifiedName browseName;
  LocalizedText displayName;
  NodeClass nodeClass = NodeClass::Unspecified;
  ExpandedNodeId typeDefinition;
  QIRO_UA_FIELDS(referenceTypeId, isForward, nodeId, browseName, displayName, nodeClass, typeDefinition)
  bool operator==(const ReferenceDescription&) const = default;
};

struct BrowseResult {
  StatusCode statusCode;
  // Non-empty when references were left out; pass it to BrowseNextRequest and append what comes
  // back until it is empty. Unfinished points occupy server resources until they are released or
  // the session ends.
  ByteString continuationPoint;
  std::vector<ReferenceDescription> references;
  QIRO_UA_FIELDS(statusCode, continuationPoint, references)
};

struct BrowseRequest {
  static constexpr uint32_t kEncodingId = 527;
  RequestHeader requestHeader;
  ViewDescription view;
  // 0 sets no limit from the client's side; the server may still split the result.
  uint32_t requestedMaxReferencesPerNode = 0;
  std::vector<BrowseDescription> nodesToBrowse;
  QIRO_UA_FIELDS(requestHeader, view, requestedMaxReferencesPerNode, nodesToBrowse)
};

struct BrowseResponse {
  static constexpr uint32_t kEncodingId = 530;
  ResponseHeader responseHeader;
  // In the order of nodesToBrowse, so results[i] answers nodesToBrowse[i].
  std::vector<BrowseResult> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

struct BrowseNextRequest {
  static constexpr uint32_t kEncodingId = 533;
  RequestHeader requestHeader;
  // True frees the listed continuation points without returning more references, for a browse that
  // is abandoned early.
  bool releaseContinuationPoints = false;
  std::vector<ByteString> continuationPoints;
  QIRO_UA_FIELDS(requestHeader, releaseContinuationPoints, continuationPoints)
};

struct BrowseNextResponse {
  static constexpr uint32_t kEncodingId = 536;
  ResponseHeader responseHeader;
  std::vector<BrowseResult> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

// --- read ---------------------------------------------------------------------

struct ReadValueId {
  NodeId nodeId;
  uint32_t attributeId = static_cast<uint32_t>(AttributeId::Value);
  // Selects part of an array: "1:3" gives elements 1 to 3, counted from zero and including both
  // ends. Empty reads the whole value.
  std::string indexRange;
  QualifiedName dataEncoding;
  QIRO_UA_FIELDS(nodeId, attributeId, indexRange, dataEncoding)
};

struct ReadRequest {
  static constexpr uint32_t kEncodingId = 631;
  RequestHeader requestHeader;
  // Milliseconds a cached value may be old; 0 asks the server for a fresh value from the source.
  double maxAge = 0;
  TimestampsToReturn timestampsToReturn = TimestampsToReturn::Neither;
  std::vector<ReadValueId> nodesToRead;
  QIRO_UA_FIELDS(requestHeader, maxAge, timestampsToReturn, nodesToRead)
};

struct ReadResponse {
  static constexpr uint32_t kEncodingId = 634;
  ResponseHeader responseHeader;
  // In the order of nodesToRead. A node that fails has a bad status in its own DataValue while
  // serviceResult can still be good.
  std::vector<DataValue> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

// --- subscriptions ------------------------------------------------------------

struct CreateSubscriptionRequest {
  static constexpr uint32_t kEncodingId = 787;
  RequestHeader requestHeader;
  // Milliseconds, the unit in which the two counts below work. With the defaults an idle
  // subscription sends a keep-alive after 10 * 500 ms = 5 s, and expires after 10000 * 500 ms,
  // about 83 minutes, without a publish request. The lifetime count must be at least three times
  // the keep-alive count.
  double requestedPublishingInterval = 500.0;
  uint32_t requestedLifetimeCount = 10000;
  uint32_t requestedMaxKeepAliveCount = 10;
  uint32_t maxNotificationsPerPublish = 0;
  bool publishingEnabled = true;
  uint8_t priority = 0;
  QIRO_UA_FIELDS(requestHeader, requestedPublishingInterval, requestedLifetimeCount, requestedMaxKeepAliveCount,
                 maxNotificationsPerPublish, publishingEnabled, priority)
};

struct CreateSubscriptionResponse {
  static constexpr uint32_t kEncodingId = 790;
  ResponseHeader responseHeader;
  uint32_t subscriptionId = 0;
  // The server may change all three requested values; timers for missing keep-alives have to be
  // computed from the revised ones.
  double revisedPublishingInterval = 0;
  uint32_t revisedLifetimeCount = 0;
  uint32_t revisedMaxKeepAliveCount = 0;
  QIRO_UA_FIELDS(responseHeader, subscriptionId, revisedPublishingInterval, revisedLifetimeCount,
                 revisedMaxKeepAliveCount)
};

struct DeleteSubscriptionsRequest {
  static constexpr uint32_t kEncodingId = 847;
  RequestHeader requestHeader;
  std::vector<uint32_t> subscriptionIds;
  QIRO_UA_FIELDS(requestHeader, subscriptionIds)
};

struct DeleteSubscriptionsResponse {
  static constexpr uint32_t kEncodingId = 850;
  ResponseHeader responseHeader;
  std::vector<StatusCode> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

struct MonitoringParameters {
  // Chosen by the client and returned in MonitoredItemNotification::clientHandle. Notifications
  // carry no node id, so handles must be distinct for values to reach the right item.
  uint32_t clientHandle = 0;
  double samplingInterval = 250.0;
  ExtensionObject filter;
  // With a queue of 1 and discardOldest set, just the newest sample survives until the next
  // publish. At the default 250 ms sampling and 500 ms publishing, the first of two changes can be
  // lost.
  uint32_t queueSize = 1;
  bool discardOldest = true;
  QIRO_UA_FIELDS(clientHandle, samplingInterval, filter, queueSize, discardOldest)
};

struct MonitoredItemCreateRequest {
  ReadValueId itemToMonitor;
  MonitoringMode monitoringMode = MonitoringMode::Reporting;
  MonitoringParameters requestedParameters;
  QIRO_UA_FIELDS(itemToMonitor, monitoringMode, requestedParameters)
};

struct MonitoredItemCreateResult {
  StatusCode statusCode;
  // Assigned by the server and needed to delete the item; it is not the clientHandle. It has
  // meaning when statusCode is good.
  uint32_t monitoredItemId = 0;
  double revisedSamplingInterval = 0;
  uint32_t revisedQueueSize = 0;
  ExtensionObject filterResult;
  QIRO_UA_FIELDS(statusCode, monitoredItemId, revisedSamplingInterval, revisedQueueSize, filterResult)
};

struct CreateMonitoredItemsRequest {
  static constexpr uint32_t kEncodingId = 751;
  RequestHeader requestHeader;
  uint32_t subscriptionId = 0;
  TimestampsToReturn timestampsToReturn = TimestampsToReturn::Both;
  std::vector<MonitoredItemCreateRequest> itemsToCreate;
  QIRO_UA_FIELDS(requestHeader, subscriptionId, timestampsToReturn, itemsToCreate)
};

struct CreateMonitoredItemsResponse {
  static constexpr uint32_t kEncodingId = 754;
  ResponseHeader responseHeader;
  std::vector<MonitoredItemCreateResult> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

struct DeleteMonitoredItemsRequest {
  static constexpr uint32_t kEncodingId = 781;
  RequestHeader requestHeader;
  uint32_t subscriptionId = 0;
  std::vector<uint32_t> monitoredItemIds;
  QIRO_UA_FIELDS(requestHeader, subscriptionId, monitoredItemIds)
};

struct DeleteMonitoredItemsResponse {
  static constexpr uint32_t kEncodingId = 784;
  ResponseHeader responseHeader;
  std::vector<StatusCode> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, results, diagnosticInfos)
};

// Tells the server that a notification message arrived, so that it can drop the copy kept for
// republishing.
struct SubscriptionAcknowledgement {
  uint32_t subscriptionId = 0;
  uint32_t sequenceNumber = 0;
  QIRO_UA_FIELDS(subscriptionId, sequenceNumber)
};

// Names no subscription to publish for: the server holds the request until any subscription of the
// session has something to send, so a client keeps some outstanding.
struct PublishRequest {
  static constexpr uint32_t kEncodingId = 826;
  RequestHeader requestHeader;
  std::vector<SubscriptionAcknowledgement> subscriptionAcknowledgements;
  QIRO_UA_FIELDS(requestHeader, subscriptionAcknowledgements)
};

// Empty notificationData marks a keep-alive. Its sequenceNumber is that of the next message still
// to come, so it must not be acknowledged.
struct NotificationMessage {
  uint32_t sequenceNumber = 0;
  DateTime publishTime;
  // The typeId of an entry selects the decoder: 811 for DataChangeNotification, 820 for
  // StatusChangeNotification.
  std::vector<ExtensionObject> notificationData;
  QIRO_UA_FIELDS(sequenceNumber, publishTime, notificationData)
};

struct PublishResponse {
  static constexpr uint32_t kEncodingId = 829;
  ResponseHeader responseHeader;
  uint32_t subscriptionId = 0;
  // Messages the server still holds and can resend through RepublishRequest.
  std::vector<uint32_t> availableSequenceNumbers;
  bool moreNotifications = false;
  NotificationMessage notificationMessage;
  // Outcomes of the acknowledgements in the matching PublishRequest, in their order; they say
  // nothing about the notifications carried here.
  std::vector<StatusCode> results;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(responseHeader, subscriptionId, availableSequenceNumbers, moreNotifications, notificationMessage,
                 results, diagnosticInfos)
};

struct MonitoredItemNotification {
  uint32_t clientHandle = 0;
  DataValue value;
  QIRO_UA_FIELDS(clientHandle, value)
};

// Fetches a message that was missed: when 7 is followed by 9, retransmitSequenceNumber is 8. This
// works while the server still keeps that message.
struct RepublishRequest {
  static constexpr uint32_t kEncodingId = 832;
  RequestHeader requestHeader;
  uint32_t subscriptionId = 0;
  uint32_t retransmitSequenceNumber = 0;
  QIRO_UA_FIELDS(requestHeader, subscriptionId, retransmitSequenceNumber)
};

struct RepublishResponse {
  static constexpr uint32_t kEncodingId = 835;
  ResponseHeader responseHeader;
  NotificationMessage notificationMessage;
  QIRO_UA_FIELDS(responseHeader, notificationMessage)
};

struct DataChangeNotification {
  static constexpr uint32_t kEncodingId = 811;
  std::vector<MonitoredItemNotification> monitoredItems;
  std::vector<DiagnosticInfo> diagnosticInfos;
  QIRO_UA_FIELDS(monitoredItems, diagnosticInfos)
};

// Reports a change of the subscription itself, such as its timeout, rather than of a monitored
// item, so there is no clientHandle.
struct StatusChangeNotification {
  static constexpr uint32_t kEncodingId = 820;
  StatusCode status;
  DiagnosticInfo diagnosticInfo;
  QIRO_UA_FIELDS(status, diagnosticInfo)
};

}  // namespace qiro::opcua
