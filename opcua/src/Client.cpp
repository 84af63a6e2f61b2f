/*
 * Implements an OPC UA client as a table of requests driven by the caller's own calls. A service
 * goes out through sendRequest, which files a completion under the request id; dispatch matches an
 * arriving message to it, and a time-out or the end of the connection completes it with a bad
 * status instead. Blocking calls send and then pump in waitUntil until their completion has run,
 * while runIterate pumps for asynchronous reads, Publish answers and upkeep. Callbacks run inside
 * these calls and may call the client again, so shared maps are changed before a callback and
 * looked up afresh after it.
 */
#include "opcua/Client.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "opcua/internal/Binary.h"
#include "opcua/internal/SecureChannel.h"
#include "opcua/internal/SessionSecurity.h"

namespace qiro::opcua {

using namespace std::chrono;

// Everything the client does, behind its public face.
class Client::Impl {
 public:
  Impl(Client& self, ClientConfig config);

  StatusCode connect(const std::string& url);
  StatusCode connectUsername(const std::string& url, const std::string& userName, const std::string& password);
  StatusCode disconnect();
  ClientState state() const;
  StatusCode runIterate(uint32_t timeoutMs);
  StatusCode getEndpoints(const std::string& url, std::vector<EndpointDescription>& endpoints);
  BrowseResponse browse(const BrowseRequest& request);
  BrowseNextResponse browseNext(const BrowseNextRequest& request);
  StatusCode browseAll(const BrowseDescription& description, std::vector<ReferenceDescription>& references,
                       size_t maxReferences);
  ReadResponse read(const ReadRequest& request);
  StatusCode readAttribute(const NodeId& nodeId, AttributeId attribute, Variant& value);
  StatusCode readValueAttribute(const NodeId& nodeId, Variant& value);
  StatusCode readDataTypeAttribute(const NodeId& nodeId, NodeId& dataType);
  StatusCode readDisplayNameAttribute(const NodeId& nodeId, LocalizedText& displayName);
  StatusCode readBrowseNameAttribute(const NodeId& nodeId, QualifiedName& browseName);
  StatusCode readAccessLevelAttribute(const NodeId& nodeId, uint8_t& accessLevel);
  StatusCode readAsync(const ReadValueId& item, TimestampsToReturn timestamps, AsyncReadCallback callback,
                       uint32_t* requestId);
  CreateSubscriptionResponse createSubscription(const CreateSubscriptionRequest& request,
                                                StatusChangeCallback onStatusChange, SubscriptionCallback onDelete);
  StatusCode createSubscriptionAsync(const CreateSubscriptionRequest& request, StatusChangeCallback onStatusChange,
                                     SubscriptionCallback onDelete, CreateSubscriptionCallback onAnswer);
  DeleteSubscriptionsResponse deleteSubscriptions(const DeleteSubscriptionsRequest& request);
  StatusCode deleteSubscription(uint32_t subscriptionId);
  MonitoredItemCreateResult createDataChange(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                             const MonitoredItemCreateRequest& item, DataChangeCallback onChange,
                                             DeleteMonitoredItemCallback onDelete);
  CreateMonitoredItemsResponse createDataChanges(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                 std::vector<DataChangeItem> items);
  DeleteMonitoredItemsResponse deleteMonitoredItems(const DeleteMonitoredItemsRequest& request);
  StatusCode deleteMonitoredItem(uint32_t subscriptionId, uint32_t monitoredItemId);
  std::vector<uint32_t> subscriptionIds() const;
  uint64_t messagesReceived() const { return messagesReceived_; }

  // Declared ahead of channel_, whose construction reads config_.logger: members are initialised
  // in the order of their declaration, not in that of the initialiser list.
  ClientConfig config_;

 private:
  struct Pending;
  struct LateAnswer;
  struct SubscriptionAsked;
  struct Subscription;
  struct HeldMessage;
  struct MonitoredItem;
  // Who logs in. With userName false the session is activated with an anonymous token and the two
  // strings are not read.
  struct Identity {
    bool userName = false;
    std::string user, password;
  };

  StatusCode connectSession(const std::string& url, const Identity& identity);
  StatusCode prepareSecurity(const std::string& url, std::shared_ptr<ChannelSecurity>& security);
  StatusCode openChannel(const std::string& url, std::shared_ptr<ChannelSecurity> security = nullptr);
  StatusCode createAndActivateSession(const std::string& url, const Identity& identity);
  StatusCode makeUserNameIdentity(const std::string& url, const CreateSessionResponse& created,
                                  const Identity& identity, ExtensionObject& token);
  std::string endpointCertificate(const std::string& url, const UserNamePolicyChoice& choice);
  void closeChannelQuietly();
  void onChannelState(SecureChannelState s);
  void notifyState();
  void connectionLost(StatusCode status);
  void dropSubscriptions();
  void removeSubscription(uint32_t subscriptionId);
  void takeSubscriptionAnswer(const SubscriptionAsked& asked, const CreateSubscriptionResponse& response, bool late);
  void discardSubscription(uint32_t subscriptionId);
  void failAllPending(StatusCode status);

  using Completion = std::function<void(StatusCode, binary::Reader*)>;
  // `late`, when given, takes an answer that comes after the time-out.
  template <class Request>
  StatusCode sendRequest(Request& request, uint32_t responseId, Completion done, uint32_t timeoutMs,
                         uint32_t* requestId, Completion late = nullptr);
  template <class Response, class Request>
  Response call(Request request);
  void waitUntil(const bool& done);
  bool pumpOnce(int timeoutMs);
  size_t dispatchIncoming();
  void dispatch(IncomingMessage message);
  void awaitLateAnswer(uint32_t requestId, uint32_t responseId, Completion late);
  void expireRequests();
  void maintain();
  void sendPublishRequests();
  void onPublishResponse(StatusCode status, PublishResponse& response);
  void receiveNotificationMessage(const std::shared_ptr<Subscription>& sub, NotificationMessage message);
  void requestRepublish(const std::shared_ptr<Subscription>& sub, uint32_t first, uint32_t last);
  void onRepublishResponse(uint32_t subscriptionId, uint32_t sequenceNumber, RepublishResponse& response);
  void giveUpMessage(Subscription& sub, uint32_t sequenceNumber, StatusCode why);
  void deliverInOrder(const std::shared_ptr<Subscription>& sub);
  void deliver(const std::shared_ptr<Subscription>& sub, const NotificationMessage& message);
  void handleNotification(const std::shared_ptr<Subscription>& sub, const ExtensionObject& data);
  bool expectingMoreNotifications() const;
  bool awaitingAnswer() const;
  void checkInactivity();
  void keepSessionAlive();

  Client& self_;                            // what the callbacks are given
  std::unique_ptr<SecureChannel> channel_;  // lives as long as the client
  SecureChannelState channelState_ = SecureChannelState::Fresh;
  SessionState sessionState_ = SessionState::Closed;
  // Why the connection is in its present state: Good while connecting, when connected and after
  // disconnect(), otherwise the status that ended the connection or the attempt.
  StatusCode connectStatus_;
  // What stateCallback was last told; notifyState compares against it, so a step that changes
  // nothing is not reported again.
  ClientState lastNotified_;
  bool notifiedOnce_ = false;
  std::string endpointUrl_;
  // Null without a session. sendRequest copies it into the header of each request, so it has to be
  // set before ActivateSession and must still be there for CloseSession.
  NodeId authenticationToken_;
  // As revised by the server in CreateSession. keepSessionAlive works from half of it; zero or
  // less turns that off.
  double sessionTimeoutMs_ = 0;
  Clock::time_point lastRequestSent_;
  uint64_t messagesReceived_ = 0;

  // Requests waiting for an answer, by request id. An entry is taken out before its completion
  // runs, so a completion may send, fail or expire other requests.
  std::map<uint32_t, std::unique_ptr<Pending>> pending_;
  std::map<uint32_t, LateAnswer> lateAnswers_;  // timed-out requests whose answer still counts
  // By the server's subscription id. Shared pointers, because a callback may delete the very
  // subscription whose message is being delivered.
  std::map<uint32_t, std::shared_ptr<Subscription>> subscriptions_;
  // Finds the item of a data change by the client handle in the notification. The same objects are
  // in Subscription::items, so code that removes an item from one map must remove it from the
  // other.
  std::unordered_map<uint32_t, std::shared_ptr<MonitoredItem>> itemsByHandle_;
  // Messages received but not yet acknowledged to the server; the next Publish request carries
  // them all.
  std::vector<SubscriptionAcknowledgement> pendingAcks_;
  // Publish requests sent and not yet answered: counted up after a successful send, down in
  // onPublishResponse, and set to 0 by failAllPending.
  uint32_t outstandingPublish_ = 0;
  // How many Publish requests to keep waiting at the server. Set from the configuration with each
  // new subscription, lowered when the server answers that there are too many.
  uint32_t publishTarget_ = 0;
  // The last handle given out. A reconnect does not reset it, so new items do not reuse the
  // handles of items from an earlier session.
  uint32_t nextClientHandle_ = 0;
};

// One request in flight. It ends in one of three places, each of which runs complete once:
// dispatch on an answer, expireRequests at the deadline, failAllPending when the connection ends.
struct Client::Impl::Pending {
  uint32_t responseId = 0;
  Clock::time_point deadline;
  Completion complete;
  // Empty for requests whose answer no longer matters after the deadline; otherwise expireRequests
  // moves it into lateAnswers_.
  Completion late;
};

// What is left of a timed-out request. It has no deadline of its own: it stays until the answer
// comes, newer entries push it out, or failAllPending clears the table.
struct Client::Impl::LateAnswer {
  uint32_t responseId = 0;
  Completion complete;
};

// The caller's callbacks for one createSubscriptionAsync call, shared by its in-time and its late
// completion.
struct Client::Impl::SubscriptionAsked {
  StatusChangeCallback onStatusChange;
  SubscriptionCallback onDelete;
  CreateSubscriptionCallback onAnswer;
};

// An item the server has accepted. Removal through deleteMonitoredItems or removeSubscription runs
// onDelete; discardSubscription drops the item without it.
struct Client::Impl::MonitoredItem {
  uint32_t subscriptionId = 0;
  uint32_t monitoredItemId = 0;
  uint32_t clientHandle = 0;
  DataChangeCallback onChange;
  DeleteMonitoredItemCallback onDelete;
};

// A place in a subscription's sequence that cannot be handled yet. Requested waits for a Republish
// answer and blocks everything after it; Arrived has its message and waits for earlier ones; Lost
// has no message and is stepped over.
struct Client::Impl::HeldMessage {
  enum class State { Requested, Arrived, Lost } state = State::Requested;
  NotificationMessage message;
};

struct Client::Impl::Subscription {
  uint32_t id = 0;
  double publishingInterval = 0;
  uint32_t maxKeepAliveCount = 0;
  StatusChangeCallback onStatusChange;
  SubscriptionCallback onDelete;
  // When the last Publish answer for it came, or its first Publish request was due.
  // checkInactivity also moves it when it reports, to space the reports out.
  Clock::time_point lastActivity;
  bool publishing = false;         // Publish requests were sent for it
  bool moreNotifications = false;  // the server holds more than it sent
  // Notification messages are handled in sequence: the last one handled (or
  // given up), and those waiting for an earlier one asked for again.
  uint32_t lastSequenceNumber = 0;
  // Looked up by number, not walked in map order: after the wrap, message 1 follows 0xFFFFFFFF but
  // sorts before it.
  std::map<uint32_t, HeldMessage> held;
  std::map<uint32_t, std::shared_ptr<MonitoredItem>> items;  // by monitored item id
};

namespace {

// Answers that say the session can no longer be used; onPublishResponse then ends the connection
// instead of sending again.
bool isSessionLoss(StatusCode s) {
  return s == status::BadSessionIdInvalid || s == status::BadSessionClosed || s == status::BadSessionNotActivated;
}

ByteString randomNonce(size_t n) { return ByteString{crypto::randomBytes(n)}; }

constexpr uint32_t kBrowsePageSize = 1000;  // references per node and answer
// Pages in a row that bring no reference but another continuation point: a
// server doing that for ever would hold browseAll for ever.
constexpr int kMaxEmptyBrowsePages = 16;
constexpr uint32_t kMaxRepublishPerGap = 32;  // older missing messages are given up
// Timed-out requests whose late answer is still taken: the oldest is
// forgotten beyond this.
constexpr size_t kMaxLateAnswers = 64;

// Notification sequence numbers run from 1 to 0xFFFFFFFF and wrap to 1.
uint32_t nextSequenceNumber(uint32_t n) { return n == UINT32_MAX ? 1 : n + 1; }
// The number 0 is not used, so the step back from 1 goes to 0xFFFFFFFF.
uint32_t previousSequenceNumber(uint32_t n) { return n <= 1 ? UINT32_MAX : n - 1; }
// Compares by signed distance, so that it holds across the wrap: isAfter(2, 0xFFFFFFFF) computes 2
// - 0xFFFFFFFF = 3, which is positive, where a plain comparison would say no. Valid for numbers
// less than 2^31 apart.
bool isAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The time the server has to answer a Publish: one keep-alive period of the
// slowest subscription, plus the request time-out.
uint32_t publishTimeoutMs(double interval, uint32_t keepAlive, uint32_t timeout) {
  // Example: an interval of 500 ms, a keep-alive count of 10 and a time-out of 5000 give 500 * 10
  // + 5000 = 10000 ms. A count of 0 is taken as 1. The sum is made in double and capped at one
  // hour before the cast, so a huge interval cannot overflow the result.
  const double ms = interval * std::max<uint32_t>(keepAlive, 1) + timeout;
  return static_cast<uint32_t>(std::min(ms, 3600000.0));
}

}  // namespace

// Defaults for an application that sets nothing: it logs to standard output and describes itself
// as a client. clientDescription goes to the server with CreateSession.
ClientConfig::ClientConfig() : logger(stdoutLogger()) {
  clientDescription.applicationUri = kClientApplicationUri;
  clientDescription.productUri = kClientApplicationUri;
  clientDescription.applicationName = {"en", "QiroOPC"};
  clientDescription.applicationType = ApplicationType::Client;
}

CreateSubscriptionRequest defaultCreateSubscriptionRequest() { return CreateSubscriptionRequest{}; }

// Fills in only the node; everything else keeps the defaults of the request type itself.
MonitoredItemCreateRequest defaultMonitoredItemCreateRequest(const NodeId& nodeId) {
  MonitoredItemCreateRequest r;
  r.itemToMonitor.nodeId = nodeId;
  return r;
}

// The channel reports its state changes through the lambda, which keeps a plain this; the channel
// is owned by this object and does not outlive it.
Client::Impl::Impl(Client& self, ClientConfig config)
    : config_(std::move(config)),
      self_(self),
      channel_(std::make_unique<SecureChannel>(config_.logger, [this](SecureChannelState st) { onChannelState(st); })) {
}

ClientState Client::Impl::state() const { return {channelState_, sessionState_, connectStatus_}; }

// Reports only when one of the three parts differs from the last report, so it can be called after
// each step. The new state is stored before the callback runs: a callback that leads back here
// finds it already reported. notifiedOnce_ lets the first report through whatever its values are.
void Client::Impl::notifyState() {
  const ClientState now = state();
  if (notifiedOnce_ && now.channelState == lastNotified_.channelState &&
      now.sessionState == lastNotified_.sessionState && now.connectStatus == lastNotified_.connectStatus)
    return;
  lastNotified_ = now;
  notifiedOnce_ = true;
  if (config_.stateCallback) config_.stateCallback(self_, now.channelState, now.sessionState, now.connectStatus);
}

// Runs inside calls to the channel, so it records the state and reports it but runs no completions
// and removes no subscriptions.
void Client::Impl::onChannelState(SecureChannelState s) {
  channelState_ = s;
  if (s == SecureChannelState::Closed) {
    // No session outlives its channel. Pending requests and subscriptions
    // are cleaned up once the channel call that closed it has returned.
    if (channel_->closeStatus().isBad()) connectStatus_ = channel_->closeStatus();
    // Closing is left alone: a CloseSession is then under way, and the code that sent it sets
    // Closed itself.
    if (sessionState_ != SessionState::Closing) sessionState_ = SessionState::Closed;
    authenticationToken_ = NodeId{};
  }
  notifyState();
}

// --- connecting ---------------------------------------------------------------

StatusCode Client::Impl::connect(const std::string& url) { return connectSession(url, Identity{}); }

StatusCode Client::Impl::connectUsername(const std::string& url, const std::string& userName,
                                         const std::string& password) {
  return connectSession(url, Identity{true, userName, password});
}

// Runs the steps in order, each only if the one before succeeded: choose an endpoint and keys when
// encryption is on, open the channel, create and activate the session. A bad status from one of
// them closes the session and the channel again and stays in connectStatus_.
StatusCode Client::Impl::connectSession(const std::string& url, const Identity& identity) {
  if (sessionState_ == SessionState::Activated && channel_->isOpen()) return status::Good;
  if (channel_->state() != SecureChannelState::Closed && channel_->state() != SecureChannelState::Fresh) disconnect();
  // Leftovers of a channel that closed earlier. onChannelState does not clear them, and they have
  // no meaning on the channel about to be opened.
  dropSubscriptions();
  failAllPending(status::BadConnectionClosed);

  std::shared_ptr<ChannelSecurity> security;
  // Has to come before openChannel: with no channel open, its getEndpoints opens an unsecured one
  // for the question and closes it again.
  StatusCode s = config_.encrypt ? prepareSecurity(url, security) : StatusCode(status::Good);
  if (s.isGood()) s = openChannel(url, security);
  if (s.isGood()) s = createAndActivateSession(url, identity);
  if (s.isBad()) {
    logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Connecting to %s failed: %s", url.c_str(),
              s.name());
    // The token has to be still set here, because the header of CloseSession carries it. Without
    // this the server would hold the session until it times out.
    if (channel_->isOpen() && !authenticationToken_.isNull()) {
      sessionState_ = SessionState::Closing;  // a session created but not activated
      call<CloseSessionResponse>(CloseSessionRequest{});
    }
    sessionState_ = SessionState::Closed;
    authenticationToken_ = NodeId{};
    closeChannelQuietly();
    // Set after the close, since onChannelState may have put the channel's own close status here;
    // what counts for the caller is the step that failed.
    connectStatus_ = s;
    notifyState();
    return s;
  }
  connectStatus_ = status::Good;
  sessionState_ = SessionState::Activated;
  logFormat(config_.logger, LogLevel::Info, LogCategory::Session, "Session activated");
  notifyState();
  return status::Good;
}

// Asks the server for its endpoints, picks one by the configured policies, checks its certificate
// against the trust list and only then sets up the keys. security is already assigned when
// configure runs, so it may be used only if Good is returned.
StatusCode Client::Impl::prepareSecurity(const std::string& url, std::shared_ptr<ChannelSecurity>& security) {
  Certificate local;
  if (config_.certificate.data.empty() || config_.privateKey.data.empty() ||
      local.parse(config_.certificate.data).isBad()) {
    logFormat(config_.logger, LogLevel::Error, LogCategory::SecurityPolicy,
              "Encryption needs the client certificate and its private key");
    return status::BadCertificateInvalid;
  }
  std::vector<EndpointDescription> endpoints;
  if (StatusCode s = getEndpoints(url, endpoints); s.isBad()) return s;
  const int chosen = selectEndpoint(endpoints, true, config_.securityPolicies);
  if (chosen < 0) {
    logFormat(config_.logger, LogLevel::Error, LogCategory::SecurityPolicy,
              "The server offers no Sign or SignAndEncrypt endpoint with a policy this client supports");
    return status::BadSecurityPolicyRejected;
  }
  // Refers into the local list, so what is needed later has to be handed to configure before this
  // function returns.
  const EndpointDescription& ep = endpoints[chosen];
  Certificate server;
  StatusCode s = server.parse(ep.serverCertificate.data);
  if (s.isGood()) s = verifyCertificate(server, config_.trustList);
  if (s.isBad()) {
    logFormat(config_.logger, LogLevel::Error, LogCategory::SecurityPolicy,
              "Server certificate rejected (%s): subject \"%s\", thumbprint %s", s.name(), server.subject().c_str(),
              server.thumbprintHex().c_str());
    return s;
  }
  security = std::make_shared<ChannelSecurity>();
  s = security->configure(ep.securityPolicyUri, ep.securityMode, local, config_.privateKey.data, server);
  if (s.isBad()) {
    logFormat(config_.logger, LogLevel::Error, LogCategory::SecurityPolicy, "Cannot use %s with these keys: %s",
              securityPolicyName(ep.securityPolicyUri), s.name());
    return s;
  }
  logFormat(config_.logger, LogLevel::Info, LogCategory::SecurityPolicy, "Using %s, %s",
            securityPolicyName(ep.securityPolicyUri),
            ep.securityMode == MessageSecurityMode::SignAndEncrypt ? "SignAndEncrypt" : "Sign");
  return status::Good;
}

// A null security, the default, is what discovery uses to open an unsecured channel. The
// configured time-out becomes one deadline for the whole opening.
StatusCode Client::Impl::openChannel(const std::string& url, std::shared_ptr<ChannelSecurity> security) {
  SecureChannel::Settings settings;
  settings.limits = config_.connectionLimits;
  settings.requestedLifetimeMs = config_.secureChannelLifeTime;
  settings.decodeLimits = config_.decodeLimits;
  settings.security = std::move(security);
  endpointUrl_ = url;
  // Cleared first, so that the state reports made during the opening do not show an older failure.
  connectStatus_ = status::Good;
  return channel_->open(url, settings, Clock::now() + milliseconds(config_.timeout));
}

// Leaves a channel alone that was not opened or is already closed, so clean-up paths need not know
// how far things got.
void Client::Impl::closeChannelQuietly() {
  if (channel_->state() != SecureChannelState::Closed && channel_->state() != SecureChannelState::Fresh)
    channel_->close();
}

// Two round trips. CreateSession brings the token and the server's nonce; ActivateSession answers
// with a signature over the server's certificate and nonce, and the user's identity. On a secured
// channel the server's certificate and signature are checked in between, before an identity is
// built. Failures return without cleaning up, which connectSession does.
StatusCode Client::Impl::createAndActivateSession(const std::string& url, const Identity& identity) {
  const ChannelSecurity& security = channel_->security();
  sessionState_ = SessionState::CreateRequested;
  notifyState();
  CreateSessionRequest create;
  create.clientDescription = config_.clientDescription;
  create.endpointUrl = url;
  create.sessionName = config_.sessionName;
  create.clientNonce = randomNonce(32);
  if (!security.isNone()) create.clientCertificate.data = security.localCertificate().der();
  create.requestedSessionTimeout = config_.requestedSessionTimeout;
  create.maxResponseMessageSize = config_.connectionLimits.maxMessageSize;
  // Copied because create is moved into the call, and the server's signature is checked afterwards
  // over exactly the values that were sent.
  const ByteString clientNonce = create.clientNonce, clientCertificate = create.clientCertificate;
  CreateSessionResponse created = call<CreateSessionResponse>(std::move(create));
  if (created.responseHeader.serviceResult.isBad()) return created.responseHeader.serviceResult;
  // Stored ahead of the checks below, so that connectSession can still close the session if one of
  // them fails.
  authenticationToken_ = created.authenticationToken;
  if (!security.isNone()) {
    Certificate server;
    // The session has to come from the holder of the certificate that secured the channel; one
    // that differs, or cannot be parsed, ends the attempt.
    if (server.parse(created.serverCertificate.data).isBad() || server.der() != security.remoteCertificate().der()) {
      logFormat(config_.logger, LogLevel::Error, LogCategory::Session,
                "The session's server certificate is not the secure channel's");
      return status::BadCertificateInvalid;
    }
    if (StatusCode s =
            verifyServerSignature(security, created.serverSignature, clientCertificate.data, clientNonce.data);
        s.isBad()) {
      logFormat(config_.logger, LogLevel::Error, LogCategory::Session, "The server's session signature is wrong");
      return s;
    }
  }
  sessionTimeoutMs_ = created.revisedSessionTimeout;
  sessionState_ = SessionState::Created;
  notifyState();

  ActivateSessionRequest activate;
  activate.clientSignature = makeClientSignature(security, created.serverCertificate.data, created.serverNonce.data);
  // A failure here returns before ActivateSession is sent, so no password goes out with an
  // unsuitable policy.
  if (identity.userName) {
    const StatusCode s = makeUserNameIdentity(url, created, identity, activate.userIdentityToken);
    if (s.isBad()) return s;
  } else {
    activate.userIdentityToken = makeAnonymousToken(created.serverEndpoints, security);
  }
  sessionState_ = SessionState::ActivateRequested;
  notifyState();
  ActivateSessionResponse activated = call<ActivateSessionResponse>(std::move(activate));
  return activated.responseHeader.serviceResult;
}

// Chooses a token policy, finds the certificate to encrypt the password with if the policy
// encrypts it, and builds the token with the server's nonce. Each failure is logged and returned
// before ActivateSession, so the caller sends no token.
StatusCode Client::Impl::makeUserNameIdentity(const std::string& url, const CreateSessionResponse& created,
                                              const Identity& identity, ExtensionObject& token) {
  UserNamePolicyChoice choice;
  StatusCode s = chooseUserNamePolicy(created.serverEndpoints, channel_->security(), choice);
  if (s == status::BadSecurityModeInsufficient)
    logFormat(config_.logger, LogLevel::Error, LogCategory::Session,
              "Neither the channel nor a user token policy encrypts the password; it is not sent");
  else if (s.isBad())
    logFormat(config_.logger, LogLevel::Error, LogCategory::Session, "No usable user-name token policy: %s", s.name());
  if (s.isBad()) return s;
  Certificate serverCertificate;
  if (choice.encryptsPassword()) {
    std::string problem;
    // Takes both the certificate the session was created with and that of the policy's endpoint.
    // On failure problem holds the text for the log.
    s = passwordCertificate(created.serverCertificate.data, endpointCertificate(url, choice), serverCertificate,
                            problem);
    if (s.isBad()) {
      logFormat(config_.logger, LogLevel::Error, LogCategory::Session, "%s; the password is not sent", problem.c_str());
      return s;
    }
  }
  s = makeUserNameToken(choice, serverCertificate, created.serverNonce.data, identity.user, identity.password, token);
  if (s.isBad()) {
    logFormat(config_.logger, LogLevel::Error, LogCategory::Session, "No usable user-name token policy: %s", s.name());
    return s;
  }
  if (choice.encryptsPassword())
    logFormat(config_.logger, LogLevel::Info, LogCategory::Session, "User-name login, password encrypted with %s",
              securityPolicyName(choice.securityPolicyUri));
  else
    logFormat(config_.logger, LogLevel::Info, LogCategory::Session,
              "User-name login, password inside the encrypted channel");
  return status::Good;
}

// The certificate of the endpoint the password's token policy belongs to:
// from the session's endpoint list, else the secure channel's, else (on an
// unsecured channel, whose endpoints servers may list without certificates)
// from the server's discovery answer on this channel. Empty when none has it.
std::string Client::Impl::endpointCertificate(const std::string& url, const UserNamePolicyChoice& choice) {
  if (!choice.endpoint->serverCertificate.data.empty()) return choice.endpoint->serverCertificate.data;
  const ChannelSecurity& security = channel_->security();
  if (!security.isNone()) return security.remoteCertificate().der();
  std::vector<EndpointDescription> endpoints;
  // A session is being set up, so the channel is open: getEndpoints uses it and leaves it open. A
  // failed question gives an empty certificate, and passwordCertificate decides what that means.
  if (getEndpoints(url, endpoints).isBad()) return {};
  const EndpointDescription* chosen = findChosenEndpoint(endpoints, choice);
  return chosen ? chosen->serverCertificate.data : std::string();
}

// Can be called in whatever state the client is: CloseSession is sent only over an open channel
// with a created or active session, and the other steps do no harm when repeated. The result is
// Good whatever the server answers.
StatusCode Client::Impl::disconnect() {
  if (channel_->isOpen() && (sessionState_ == SessionState::Activated || sessionState_ == SessionState::Created)) {
    sessionState_ = SessionState::Closing;
    notifyState();
    CloseSessionRequest close;
    close.deleteSubscriptions = true;
    call<CloseSessionResponse>(std::move(close));
  }
  // The session is no longer Activated at this point, so onPublishResponse returns early for the
  // Publish requests that end here and sends no new ones.
  failAllPending(status::BadConnectionClosed);
  sessionState_ = SessionState::Closed;
  authenticationToken_ = NodeId{};
  closeChannelQuietly();
  // Set after the close, which may have left its own status; a wanted disconnect is not a failure.
  connectStatus_ = status::Good;
  notifyState();
  // Last, so that the delete callbacks see a client that is already closed.
  dropSubscriptions();
  return status::Good;
}

// The way down when the connection ends by itself: close the channel, complete each waiting
// request with the reason, report the state, then remove the subscriptions with their callbacks.
void Client::Impl::connectionLost(StatusCode s) {
  // Worked out before anything is closed. A second call for the same loss finds nothing left and
  // logs nothing.
  const bool hadSomething =
      sessionState_ != SessionState::Closed || channel_->isOpen() || !pending_.empty() || !subscriptions_.empty();
  if (hadSomething) logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Connection lost: %s", s.name());
  closeChannelQuietly();
  // Has to precede failAllPending. Pending Publish requests are completed with the same status,
  // and if that is a session loss while the session still counts as Activated, onPublishResponse
  // would come back in here.
  sessionState_ = SessionState::Closed;
  authenticationToken_ = NodeId{};
  // Set after the close, which can change it through onChannelState. A status that is not bad
  // becomes BadConnectionClosed, so that waiting calls see a failure.
  connectStatus_ = s.isBad() ? s : StatusCode(status::BadConnectionClosed);
  failAllPending(connectStatus_);
  notifyState();
  dropSubscriptions();
}

// Takes the first subscription anew each round, since a delete callback may remove others. The
// acknowledgements go too, as they name subscriptions that no longer exist.
void Client::Impl::dropSubscriptions() {
  while (!subscriptions_.empty()) removeSubscription(subscriptions_.begin()->first);
  pendingAcks_.clear();
}

// The local side of a deletion; nothing is sent. The subscription leaves the map first: a callback
// that deletes one of its items then finds no subscription, and sub->items is not changed while it
// is being walked. The items' callbacks run before the subscription's own.
void Client::Impl::removeSubscription(uint32_t subscriptionId) {
  auto it = subscriptions_.find(subscriptionId);
  if (it == subscriptions_.end()) return;
  std::shared_ptr<Subscription> sub = it->second;
  subscriptions_.erase(it);
  sub->held.clear();
  for (auto& [id, item] : sub->items) {
    itemsByHandle_.erase(item->clientHandle);
    if (item->onDelete) item->onDelete(self_, sub->id, item->monitoredItemId);
  }
  sub->items.clear();
  if (sub->onDelete) sub->onDelete(self_, sub->id);
}

// Takes out one request at a time and looks at the table again, because a completion may add or
// end others. One added meanwhile is failed as well.
void Client::Impl::failAllPending(StatusCode s) {
  while (!pending_.empty()) {
    auto it = pending_.begin();
    std::unique_ptr<Pending> p = std::move(it->second);
    pending_.erase(it);
    p->complete(s, nullptr);
  }
  outstandingPublish_ = 0;
  lateAnswers_.clear();  // no answer comes once the channel or session is gone
}

// --- requests -----------------------------------------------------------------

template <class Request>
StatusCode Client::Impl::sendRequest(Request& request, uint32_t responseId, Completion done, uint32_t timeoutMs,
                                     uint32_t* requestId, Completion late) {
  // On Good, done runs once later, from dispatch, expireRequests or failAllPending. On a bad
  // status it does not run, and the caller deals with the failure itself. Nothing is received in
  // here, so the caller can finish its bookkeeping before done runs.
  if (!channel_->isOpen()) return status::BadNotConnected;
  const uint32_t id = channel_->nextRequestId();
  auto& header = request.requestHeader;
  header.authenticationToken = authenticationToken_;
  header.timestamp = DateTime::now();
  header.requestHandle = id;
  header.timeoutHint = timeoutMs;
  if (StatusCode s = channel_->send(request, id); s.isBad()) {
    // A send that closed the channel ends the other requests too: their completions, and
    // callbacks, may run before this returns.
    if (!channel_->isOpen()) connectionLost(channel_->closeStatus());
    return s;
  }
  // keepSessionAlive measures idle time from here, so a failed send does not count as activity.
  lastRequestSent_ = Clock::now();
  auto p = std::make_unique<Pending>();
  p->responseId = responseId;
  p->deadline = Clock::now() + milliseconds(timeoutMs);
  p->complete = std::move(done);
  p->late = std::move(late);
  pending_.emplace(id, std::move(p));
  if (requestId) *requestId = id;
  return status::Good;
}

// Decodes a response into `out`; a failure goes into its service result.
template <class Response>
void completeInto(Response& out, StatusCode s, binary::Reader* r) {
  // r is null when a failure brought no body. A body that cannot be read to its end is thrown
  // away, so the caller gets a whole response or a default one with a bad result. A bad result the
  // server itself sent stays as decoded.
  if (s.isGood() && r) {
    binary::decode(*r, out);
    if (!r->ok()) {
      out = Response{};
      s = status::BadDecodingError;
    }
  }
  if (s.isBad()) out.responseHeader.serviceResult = s;
}

// The blocking form of a service: send, then pump until the completion has filled out. The lambda
// refers to locals, which holds because waitUntil returns only after it has run. Other completions
// and callbacks may run in the meantime. The request is a copy, as sendRequest writes its header.
template <class Response, class Request>
Response Client::Impl::call(Request request) {
  Response out;
  bool done = false;
  const StatusCode s = sendRequest(
      request, Response::kEncodingId,
      [&out, &done](StatusCode st, binary::Reader* r) {
        completeInto(out, st, r);
        done = true;
      },
      config_.timeout, nullptr);
  if (s.isBad()) {
    out.responseHeader.serviceResult = s;
    return out;
  }
  waitUntil(done);
  return out;
}

void Client::Impl::waitUntil(const bool& done) {
  // Every pending request ends: by its response, its deadline, or the
  // connection's end.
  while (!done) {
    // Input comes before deadlines: an answer that is already here counts even if its time has
    // just run out.
    dispatchIncoming();
    if (done) break;
    expireRequests();
    if (done) break;
    // At most 50 ms a round, less when a deadline is nearer. maintain() is not part of this loop,
    // so inactivity reports and the keep-alive read wait for the next runIterate.
    pumpOnce(50);
  }
}

bool Client::Impl::pumpOnce(int timeoutMs) {
  // Never sleep past the next request deadline.
  if (!pending_.empty()) {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, p] : pending_) next = std::min(next, p->deadline);
    // The cast cuts off fractions: 4.7 ms left become 4, and the 1 added below lets the wake-up
    // fall after the deadline instead of spinning just before it. A deadline 3 ms past gives -2,
    // which is raised to 0.
    const auto left = duration_cast<milliseconds>(next - Clock::now()).count();
    timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, timeoutMs));
  }
  const bool open = channel_->pump(timeoutMs);
  if (!open) {
    dispatchIncoming();  // responses that came in before the close
    connectionLost(channel_->closeStatus());
  }
  return open;
}

size_t Client::Impl::dispatchIncoming() {
  size_t n = 0;
  // The queue is asked again after each message, because a completion may make a blocking call
  // that takes messages out itself.
  while (channel_->hasMessage()) {
    dispatch(channel_->popMessage());
    ++n;
  }
  return n;
}

// Gives one message to the request it answers: a pending one, else a timed-out one that still
// takes its answer; a message for neither is dropped. The request leaves its table first, then its
// completion gets either Good and a reader placed after the type id, or a bad status and no
// reader.
void Client::Impl::dispatch(IncomingMessage m) {
  ++messagesReceived_;  // the server answered, whatever the answer is for
  std::unique_ptr<Pending> p;
  if (auto it = pending_.find(m.requestId); it != pending_.end()) {
    p = std::move(it->second);
    pending_.erase(it);
  } else if (auto late = lateAnswers_.find(m.requestId); late != lateAnswers_.end()) {
    logFormat(config_.logger, LogLevel::Info, LogCategory::Client, "Answer to request %u came after its time-out",
              m.requestId);
    p = std::make_unique<Pending>();
    p->responseId = late->second.responseId;
    p->complete = std::move(late->second.complete);
    lateAnswers_.erase(late);
  } else {
    logFormat(config_.logger, LogLevel::Debug, LogCategory::Client, "Response to unknown request %u ignored",
              m.requestId);
    return;
  }
  if (m.abortStatus.isBad()) {
    p->complete(m.abortStatus, nullptr);
    return;
  }
  // Reads from m.body, which lives until this returns; a completion has to decode at once and must
  // not keep the reader.
  binary::Reader r(m.body, config_.decodeLimits);
  NodeId type;
  binary::decode(r, type);
  if (!r.ok() || type.namespaceIndex != 0 || type.idType != NodeId::IdType::Numeric) {
    p->complete(status::BadDecodingError, nullptr);
    return;
  }
  if (type.numeric == ServiceFault::kEncodingId) {
    ServiceFault fault;
    binary::decode(r, fault);
    const StatusCode s = fault.responseHeader.serviceResult;
    // A fault that cannot be read, or that carries no bad status, still has to end the request as
    // a failure.
    p->complete(r.ok() && s.isBad() ? s : StatusCode(status::BadUnexpectedError), nullptr);
    return;
  }
  // Checked before the completion runs, which decodes the body as the response type it expects
  // without looking at the id again.
  if (type.numeric != p->responseId) {
    p->complete(status::BadUnknownResponse, nullptr);
    return;
  }
  p->complete(status::Good, &r);
}

// The map is ordered by request id, so with 64 entries waiting the one with the lowest id makes
// room.
void Client::Impl::awaitLateAnswer(uint32_t requestId, uint32_t responseId, Completion late) {
  if (lateAnswers_.size() >= kMaxLateAnswers) {
    logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "A late answer to request %u is no longer taken",
              lateAnswers_.begin()->first);
    lateAnswers_.erase(lateAnswers_.begin());
  }
  lateAnswers_[requestId] = LateAnswer{responseId, std::move(late)};
}

void Client::Impl::expireRequests() {
  const auto now = Clock::now();
  std::vector<uint32_t> expired;
  for (const auto& [id, p] : pending_)
    if (p->deadline <= now) expired.push_back(id);
  // A completion may send or end other requests, so each is looked up again.
  for (uint32_t id : expired) {
    auto it = pending_.find(id);
    if (it == pending_.end()) continue;
    std::unique_ptr<Pending> p = std::move(it->second);
    pending_.erase(it);
    // Filed before complete runs: if complete makes a blocking call and the late answer arrives
    // during it, dispatch already finds it.
    if (p->late) awaitLateAnswer(id, p->responseId, std::move(p->late));
    p->complete(status::BadTimeout, nullptr);
  }
}

// Upkeep for runIterate. Deadlines are checked in whatever state the session is; the rest needs an
// active one. The order matters: sendPublishRequests starts the activity clock of new
// subscriptions before checkInactivity looks at it.
void Client::Impl::maintain() {
  expireRequests();
  if (sessionState_ != SessionState::Activated || !channel_->isOpen()) return;
  sendPublishRequests();
  checkInactivity();
  keepSessionAlive();
}

// True while a gap is waiting for Republish answers, or when the server announced more and a
// Publish request is out to fetch it. Without such a request the announced messages could not
// arrive and runIterate would wait for nothing.
bool Client::Impl::expectingMoreNotifications() const {
  for (const auto& [id, sub] : subscriptions_)
    if (!sub->held.empty() || (sub->moreNotifications && outstandingPublish_ > 0)) return true;
  return false;
}

// The renewal of the channel is asked about separately, as it is not among the pending requests.
bool Client::Impl::awaitingAnswer() const { return !pending_.empty() || channel_->renewing(); }

StatusCode Client::Impl::runIterate(uint32_t timeoutMs) {
  // Waits for the first input while an answer is on its way; once something
  // was handled, goes on with whatever is already there, and with the rest a
  // server said it holds (moreNotifications), until the time is up. With
  // nothing outstanding no input can come but a close: what is there is
  // taken in without waiting.
  const auto deadline = Clock::now() + milliseconds(timeoutMs);
  bool handled = false;
  for (;;) {
    maintain();
    if (dispatchIncoming() > 0) handled = true;
    if (!channel_->isOpen()) break;
    const auto left = duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // The first part ends with the first handled message, the second goes on as long as messages
    // are known to be due.
    const bool waitForMore = (!handled && awaitingAnswer()) || expectingMoreNotifications();
    // No more than 100 ms a round, so that maintain() runs again during a long wait.
    pumpOnce(waitForMore ? static_cast<int>(std::min<long long>(left, 100)) : 0);
    // A round that did not wait and brought nothing means there is no input left; a message that
    // did come is handled by the next round.
    if (!waitForMore && !channel_->hasMessage()) break;
  }
  // Once more before the application gets control: it expires requests whose time ran out while
  // pumping and sends Publish requests for subscriptions made in this call.
  maintain();
  if (channel_->isOpen()) return status::Good;
  return connectStatus_.isBad() ? connectStatus_ : StatusCode(status::BadNotConnected);
}

// --- discovery ----------------------------------------------------------------

StatusCode Client::Impl::getEndpoints(const std::string& url, std::vector<EndpointDescription>& endpoints) {
  endpoints.clear();
  // An open channel is used and left open. Otherwise one without security is opened for this
  // question alone.
  const bool ownChannel = !channel_->isOpen();
  if (ownChannel) {
    const StatusCode s = openChannel(url);
    if (s.isBad()) {
      closeChannelQuietly();
      connectStatus_ = s;
      notifyState();
      return s;
    }
  }
  GetEndpointsRequest req;
  req.endpointUrl = url;
  GetEndpointsResponse resp = call<GetEndpointsResponse>(std::move(req));
  // Closed before the answer is looked at, so that a failed request leaves no channel open either.
  if (ownChannel) {
    closeChannelQuietly();
    connectStatus_ = status::Good;
    notifyState();
  }
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  endpoints = std::move(resp.endpoints);
  return status::Good;
}

// --- browse -------------------------------------------------------------------

BrowseResponse Client::Impl::browse(const BrowseRequest& request) { return call<BrowseResponse>(request); }

BrowseNextResponse Client::Impl::browseNext(const BrowseNextRequest& request) {
  return call<BrowseNextResponse>(request);
}

// Follows continuation points until the server gives none. Where it stops early it releases the
// point it holds, since the server keeps state for each. The references gathered before a failure
// stay in the list.
StatusCode Client::Impl::browseAll(const BrowseDescription& description, std::vector<ReferenceDescription>& references,
                                   size_t maxReferences) {
  references.clear();
  BrowseRequest req;
  // In pages: an unlimited answer may not fit the server's message size.
  req.requestedMaxReferencesPerNode = kBrowsePageSize;
  req.nodesToBrowse.push_back(description);
  BrowseResponse resp = browse(req);
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  if (resp.results.size() != 1) return status::BadUnexpectedError;
  BrowseResult result = std::move(resp.results[0]);
  // The result is not looked at: the browse is ending anyway, and its own status is the one the
  // caller needs.
  auto release = [this](const ByteString& cp) {
    BrowseNextRequest next;
    next.releaseContinuationPoints = true;
    next.continuationPoints.push_back(cp);
    browseNext(next);
  };
  int emptyPages = 0;
  for (;;) {
    if (result.statusCode.isBad()) {
      if (!result.continuationPoint.data.empty()) release(result.continuationPoint);
      return result.statusCode;
    }
    // One page with a reference starts the count again. Sixteen empty pages in a row are followed;
    // the seventeenth ends the browse if it still has a continuation point.
    emptyPages = result.references.empty() ? emptyPages + 1 : 0;
    if (emptyPages > kMaxEmptyBrowsePages && !result.continuationPoint.data.empty()) {
      logFormat(config_.logger, LogLevel::Warning, LogCategory::Client,
                "Browse: %d pages in a row without references, the rest is not asked for", emptyPages);
      release(result.continuationPoint);
      return status::GoodResultsMayBeIncomplete;
    }
    for (auto& ref : result.references) {
      if (references.size() >= maxReferences) break;
      references.push_back(std::move(ref));
    }
    if (result.continuationPoint.data.empty()) return status::Good;
    // The list is full but the server holds more. With a limit of 1500 and pages of 1000, the
    // second page fills the list with its first 500 references, and its continuation point is
    // released here.
    if (references.size() >= maxReferences) {
      release(result.continuationPoint);
      return status::GoodResultsMayBeIncomplete;
    }
    BrowseNextRequest next;
    next.continuationPoints.push_back(result.continuationPoint);
    BrowseNextResponse nextResp = browseNext(next);
    // The server may still hold the point that was passed to BrowseNext, so it is released in this
    // case too.
    if (nextResp.responseHeader.serviceResult.isBad() || nextResp.results.size() != 1) {
      release(result.continuationPoint);
      return nextResp.responseHeader.serviceResult.isBad() ? nextResp.responseHeader.serviceResult
                                                           : StatusCode(status::BadUnexpectedError);
    }
    result = std::move(nextResp.results[0]);
  }
}

// --- read ---------------------------------------------------------------------

ReadResponse Client::Impl::read(const ReadRequest& request) { return call<ReadResponse>(request); }

// Reads one attribute without timestamps. value is assigned only on success: a result whose status
// is other than Good, Uncertain included, gives back that status and not the value.
StatusCode Client::Impl::readAttribute(const NodeId& nodeId, AttributeId attribute, Variant& value) {
  ReadRequest req;
  ReadValueId id;
  id.nodeId = nodeId;
  id.attributeId = static_cast<uint32_t>(attribute);
  req.nodesToRead.push_back(std::move(id));
  req.timestampsToReturn = TimestampsToReturn::Neither;
  ReadResponse resp = read(req);
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  if (resp.results.size() != 1) return status::BadUnexpectedError;
  DataValue& dv = resp.results[0];
  if (dv.hasStatus && dv.status != status::Good) return dv.status;
  if (!dv.hasValue) return status::BadUnexpectedError;
  value = std::move(dv.value);
  return status::Good;
}

StatusCode Client::Impl::readValueAttribute(const NodeId& nodeId, Variant& value) {
  return readAttribute(nodeId, AttributeId::Value, value);
}

namespace {
// Reads an attribute whose type is known beforehand. out is left as it was unless the value is a
// scalar of exactly that type.
template <class T>
StatusCode readScalar(Client& c, const NodeId& nodeId, AttributeId attribute, T& out) {
  Variant v;
  const StatusCode s = c.readAttribute(nodeId, attribute, v);
  // readAttribute returns an Uncertain status without a value. Passed on here, it keeps its
  // meaning instead of turning into BadTypeMismatch on the empty Variant.
  if (s.isBad() || s.isUncertain()) return s;
  const T* p = v.scalar<T>();
  if (!p) return status::BadTypeMismatch;
  out = *p;
  return status::Good;
}
}  // namespace

StatusCode Client::Impl::readDataTypeAttribute(const NodeId& nodeId, NodeId& dataType) {
  return readScalar(self_, nodeId, AttributeId::DataType, dataType);
}
StatusCode Client::Impl::readDisplayNameAttribute(const NodeId& nodeId, LocalizedText& displayName) {
  return readScalar(self_, nodeId, AttributeId::DisplayName, displayName);
}
StatusCode Client::Impl::readBrowseNameAttribute(const NodeId& nodeId, QualifiedName& browseName) {
  return readScalar(self_, nodeId, AttributeId::BrowseName, browseName);
}
StatusCode Client::Impl::readAccessLevelAttribute(const NodeId& nodeId, uint8_t& accessLevel) {
  return readScalar(self_, nodeId, AttributeId::AccessLevel, accessLevel);
}

StatusCode Client::Impl::readAsync(const ReadValueId& item, TimestampsToReturn timestamps, AsyncReadCallback callback,
                                   uint32_t* requestId) {
  ReadRequest req;
  req.timestampsToReturn = timestamps;
  req.nodesToRead.push_back(item);
  // The completion is built before the request has an id, so it reads the id from this shared
  // cell, which sendRequest fills after sending.
  auto id = std::make_shared<uint32_t>(0);
  const StatusCode s = sendRequest(
      req, ReadResponse::kEncodingId,
      [this, callback = std::move(callback), id](StatusCode st, binary::Reader* r) {
        ReadResponse resp;
        completeInto(resp, st, r);
        StatusCode result = resp.responseHeader.serviceResult;
        DataValue value;
        if (result.isGood()) {
          // One node was asked for, so a good answer with another number of results cannot be
          // matched to it.
          if (resp.results.size() == 1)
            value = std::move(resp.results[0]);
          else
            result = status::BadUnexpectedError;
        }
        if (callback) callback(self_, *id, result, value);
      },
      config_.timeout, id.get());
  // Still 0 if the send failed; the callback does not run in that case, and the returned status is
  // the only report.
  if (requestId) *requestId = *id;
  return s;
}

// --- subscriptions ------------------------------------------------------------

CreateSubscriptionResponse Client::Impl::createSubscription(const CreateSubscriptionRequest& request,
                                                            StatusChangeCallback onStatusChange,
                                                            SubscriptionCallback onDelete) {
  // Shared and on the heap, because the completion can outlive this call: after a time-out it
  // waits in lateAnswers_ and may run long after this function has returned.
  struct Answer {
    bool done = false;
    CreateSubscriptionResponse response;
  };
  auto answer = std::make_shared<Answer>();
  const StatusCode s =
      createSubscriptionAsync(request, std::move(onStatusChange), std::move(onDelete),
                              [answer](Client&, const CreateSubscriptionResponse& response, bool late) {
                                if (late) return false;  // the caller was told of the time-out and holds nothing of it
                                answer->response = response;
                                answer->done = true;
                                return true;
                              });
  // The request was not sent, so no answer will set done and waiting for it would not end.
  if (s.isBad()) {
    CreateSubscriptionResponse out;
    out.responseHeader.serviceResult = s;
    return out;
  }
  waitUntil(answer->done);
  return answer->response;
}

// Returns once the request is sent. onAnswer does not run if the send failed. It runs twice when
// the request times out and its answer comes after all: first with BadTimeout and late false, then
// with late true.
StatusCode Client::Impl::createSubscriptionAsync(const CreateSubscriptionRequest& request,
                                                 StatusChangeCallback onStatusChange, SubscriptionCallback onDelete,
                                                 CreateSubscriptionCallback onAnswer) {
  auto asked = std::make_shared<const SubscriptionAsked>(
      SubscriptionAsked{std::move(onStatusChange), std::move(onDelete), std::move(onAnswer)});
  // Makes the two completions, which differ only in the flag: the first ends the request, the
  // second takes an answer that comes after the time-out.
  auto answer = [this, asked](bool late) -> Completion {
    return [this, asked, late](StatusCode st, binary::Reader* r) {
      CreateSubscriptionResponse response;
      completeInto(response, st, r);
      takeSubscriptionAnswer(*asked, response, late);
    };
  };
  // The server may make the subscription after the client stopped waiting:
  // its late answer is taken too, so that it is kept or deleted, never left.
  CreateSubscriptionRequest req = request;
  return sendRequest(req, CreateSubscriptionResponse::kEncodingId, answer(false), config_.timeout, nullptr,
                     answer(true));
}

// Registers the subscription before asking onAnswer, so that the callback can already create items
// in it. What onAnswer returns decides whether it stays; without an onAnswer, an answer in time is
// kept and a late one is discarded. On a failed answer the returned value has no effect.
void Client::Impl::takeSubscriptionAnswer(const SubscriptionAsked& asked, const CreateSubscriptionResponse& response,
                                          bool late) {
  if (response.responseHeader.serviceResult.isBad()) {
    if (asked.onAnswer) asked.onAnswer(self_, response, late);
    return;
  }
  auto sub = std::make_shared<Subscription>();
  sub->id = response.subscriptionId;
  sub->publishingInterval = response.revisedPublishingInterval;
  sub->maxKeepAliveCount = response.revisedMaxKeepAliveCount;
  // Copied, not moved: asked is shared with the other completion of the same request.
  sub->onStatusChange = asked.onStatusChange;
  sub->onDelete = asked.onDelete;
  sub->lastActivity = Clock::now();
  subscriptions_[sub->id] = sub;
  // Back to the configured number, in case the server had it lowered earlier.
  publishTarget_ = config_.maxOutstandingPublishRequests;
  logFormat(config_.logger, LogLevel::Info, LogCategory::Client,
            "Subscription %u created%s, publishing interval %.0f ms", sub->id,
            late ? " (answered after the time-out)" : "", sub->publishingInterval);
  // Its Publish requests go out from the next runIterate: until then the
  // server gives its time to creating the items, not to sending their first
  // values (a server of 25 000 items spent a fifth of their creation on it).
  const bool keep = asked.onAnswer ? asked.onAnswer(self_, response, late) : !late;
  if (!keep) discardSubscription(sub->id);
}

// Forgets a subscription without its callbacks and deletes it on the
// server, without waiting for the answer.
void Client::Impl::discardSubscription(uint32_t subscriptionId) {
  auto it = subscriptions_.find(subscriptionId);
  if (it == subscriptions_.end()) return;
  std::shared_ptr<Subscription> sub = it->second;
  subscriptions_.erase(it);
  for (const auto& [id, item] : sub->items) itemsByHandle_.erase(item->clientHandle);
  // No longer sent, since they name a subscription that is about to be deleted on the server.
  std::erase_if(pendingAcks_, [&](const SubscriptionAcknowledgement& a) { return a.subscriptionId == subscriptionId; });
  logFormat(config_.logger, LogLevel::Info, LogCategory::Client, "Subscription %u not wanted: deleting it",
            subscriptionId);
  DeleteSubscriptionsRequest req;
  req.subscriptionIds.push_back(subscriptionId);
  // The answer is only logged: here the subscription is already forgotten, whatever the server
  // says.
  const StatusCode s = sendRequest(
      req, DeleteSubscriptionsResponse::kEncodingId,
      [this, subscriptionId](StatusCode st, binary::Reader* r) {
        DeleteSubscriptionsResponse response;
        completeInto(response, st, r);
        StatusCode result = response.responseHeader.serviceResult;
        if (result.isGood() && response.results.size() == 1) result = response.results[0];
        if (result.isBad())
          logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Deleting subscription %u: %s",
                    subscriptionId, result.name());
      },
      config_.timeout, nullptr);
  if (s.isBad())
    logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Deleting subscription %u: %s", subscriptionId,
              s.name());
}

DeleteSubscriptionsResponse Client::Impl::deleteSubscriptions(const DeleteSubscriptionsRequest& request) {
  DeleteSubscriptionsResponse resp = call<DeleteSubscriptionsResponse>(request);
  if (resp.responseHeader.serviceResult.isGood()) {
    for (size_t i = 0; i < request.subscriptionIds.size() && i < resp.results.size(); ++i) {
      // An id the server does not know counts as deleted, or a local subscription would stay that
      // gets no more messages. removeSubscription runs the delete callbacks before the response is
      // returned.
      if (resp.results[i].isGood() || resp.results[i] == status::BadSubscriptionIdInvalid)
        removeSubscription(request.subscriptionIds[i]);
    }
  }
  return resp;
}

StatusCode Client::Impl::deleteSubscription(uint32_t subscriptionId) {
  DeleteSubscriptionsRequest req;
  req.subscriptionIds.push_back(subscriptionId);
  DeleteSubscriptionsResponse resp = deleteSubscriptions(req);
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  return resp.results.size() == 1 ? resp.results[0] : StatusCode(status::BadUnexpectedError);
}

// One item by way of createDataChanges. A failure of the whole request is put into the item's own
// status, so the caller has one place to look.
MonitoredItemCreateResult Client::Impl::createDataChange(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                         const MonitoredItemCreateRequest& item,
                                                         DataChangeCallback onChange,
                                                         DeleteMonitoredItemCallback onDelete) {
  std::vector<DataChangeItem> items(1);
  items[0] = {item, std::move(onChange), std::move(onDelete)};
  CreateMonitoredItemsResponse resp = createDataChanges(subscriptionId, timestamps, std::move(items));
  MonitoredItemCreateResult result;
  if (resp.responseHeader.serviceResult.isBad())
    result.statusCode = resp.responseHeader.serviceResult;
  else if (resp.results.size() != 1)
    result.statusCode = status::BadUnexpectedError;
  else
    result = std::move(resp.results[0]);
  return result;
}

namespace {

// Items per CreateMonitoredItems request when the server names no lower
// limit: a server spends less per item on few large requests (node-opcua:
// 25 000 items cost it 0.6-0.7 s of CPU in requests of 1000, 0.3-0.5 s in
// requests of 5000).
constexpr size_t kMaxItemsPerCreateRequest = 5000;
// Requests of one createDataChanges call in flight at once.
constexpr size_t kCreateRequestsInFlight = 8;
// Room for the type id, the request header and the fixed fields beside the items.
constexpr size_t kCreateRequestFrame = 1024;

using ItemRange = std::pair<size_t, size_t>;  // [first, last)

// Consecutive ranges of at most `perRequest` items whose encoded size fits
// `maxBody` (0: no size limit). An item too large alone gets a range of its
// own; sending it fails.
std::deque<ItemRange> planCreateRequests(const std::vector<DataChangeItem>& items, size_t perRequest, size_t maxBody) {
  // With a maxBody of 8192 there are 8192 - 1024 = 7168 bytes for the items. A limit of 1024 or
  // less leaves 0, which puts each item into a range of its own.
  const size_t budget = maxBody == 0 ? SIZE_MAX : maxBody > kCreateRequestFrame ? maxBody - kCreateRequestFrame : 0;
  std::deque<ItemRange> ranges;
  std::string scratch;
  size_t first = 0, bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    scratch.clear();
    binary::Writer w(scratch);
    binary::encode(w, items[i].request);
    // Closes the range ahead of item i when the count or the size is reached. With perRequest 2,
    // five small items give [0, 2), [2, 4) and, after the loop, [4, 5). The test i > first keeps a
    // range from being empty.
    if (i > first && (i - first == perRequest || bytes + scratch.size() > budget)) {
      ranges.emplace_back(first, i);
      first = i;
      bytes = 0;
    }
    bytes += scratch.size();
  }
  if (first < items.size()) ranges.emplace_back(first, items.size());
  return ranges;
}

}  // namespace

// Creates items with several requests side by side and merges the answers, so that resp.results[i]
// belongs to items[i] in whatever order they come. Each item has its own status. The service
// result is bad only for an unknown subscription, an empty list, or when no request succeeded.
CreateMonitoredItemsResponse Client::Impl::createDataChanges(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                             std::vector<DataChangeItem> items) {
  CreateMonitoredItemsResponse resp;
  if (!subscriptions_.count(subscriptionId)) {
    resp.responseHeader.serviceResult = status::BadSubscriptionIdInvalid;
    return resp;
  }
  if (items.empty()) {
    resp.responseHeader.serviceResult = status::BadNothingToDo;
    return resp;
  }
  std::vector<uint32_t> handles(items.size());
  // Set before anything is sent: the server puts the handle into each data change, and
  // itemsByHandle_ finds the item by it.
  for (size_t i = 0; i < items.size(); ++i)
    items[i].request.requestedParameters.clientHandle = handles[i] = ++nextClientHandle_;

  size_t perRequest = kMaxItemsPerCreateRequest;
  // Asking for the server's limit costs a round trip, so a single item goes without. A limit of
  // 1000 lowers perRequest to 1000, one of 10000 leaves it at 5000; so do 0, a failed read and a
  // value of another type.
  if (items.size() > 1) {
    Variant limit;
    const NodeId node = NodeId::makeNumeric(0, ns0::Server_ServerCapabilities_OperationLimits_MaxMonitoredItemsPerCall);
    if (readValueAttribute(node, limit).isGood() && limit.scalar<uint32_t>() && *limit.scalar<uint32_t>() > 0)
      perRequest = std::min<size_t>(perRequest, *limit.scalar<uint32_t>());
  }
  std::deque<ItemRange> ranges = planCreateRequests(items, perRequest, channel_->maxSendBody());

  resp.results.resize(items.size());
  bool anyAnswered = false;
  StatusCode firstFailure;
  // A request the server or the channel finds too large goes again in halves.
  auto split = [&ranges](ItemRange range) {
    if (range.second - range.first < 2) return false;
    // For [0, 5) the middle is 2, which gives [0, 2) and [2, 5). The second half is put in front
    // first, so that the first half is the next one sent. A range of one item cannot be split, and
    // the caller then fails it.
    const size_t middle = range.first + (range.second - range.first) / 2;
    ranges.emplace_front(middle, range.second);
    ranges.emplace_front(range.first, middle);
    return true;
  };
  // Gives each item of the range the same status and remembers the first such status for the
  // service result.
  auto fail = [&](ItemRange range, StatusCode s) {
    for (size_t i = range.first; i < range.second; ++i) resp.results[i].statusCode = s;
    if (firstFailure.isGood()) firstFailure = s;
  };
  // Takes one answer: its items are known to the client before any later
  // message is handled, so their first data changes find them.
  auto take = [&](ItemRange range, StatusCode st, binary::Reader* r) {
    CreateMonitoredItemsResponse part;
    completeInto(part, st, r);
    StatusCode s = part.responseHeader.serviceResult;
    // Results are matched to items by position below, so their number has to be exactly that of
    // the range.
    if (s.isGood() && part.results.size() != range.second - range.first) s = status::BadUnexpectedError;
    auto sub = subscriptions_.find(subscriptionId);
    if (s.isGood() && sub == subscriptions_.end()) s = status::BadSubscriptionIdInvalid;  // deleted while we waited
    // Nothing of the range has been used up yet, so its halves can be sent as if for the first
    // time; their statuses come with later answers.
    if ((s == status::BadTooManyOperations || s == status::BadRequestTooLarge) && split(range)) return;
    if (s.isBad()) return fail(range, s);
    anyAnswered = true;
    for (size_t i = range.first; i < range.second; ++i) {
      MonitoredItemCreateResult& result = resp.results[i] = std::move(part.results[i - range.first]);
      if (result.statusCode.isBad()) continue;
      auto mi = std::make_shared<MonitoredItem>();
      mi->subscriptionId = subscriptionId;
      mi->monitoredItemId = result.monitoredItemId;
      mi->clientHandle = handles[i];
      // The callbacks are moved out only for items the server accepted; a range that was split
      // comes back here with its callbacks still in place.
      mi->onChange = std::move(items[i].onChange);
      mi->onDelete = std::move(items[i].onDelete);
      sub->second->items[mi->monitoredItemId] = mi;
      itemsByHandle_[mi->clientHandle] = mi;
    }
  };

  // Up to eight requests are under way. Each wait ends with at least one answer, and the freed
  // places are filled again, also with the halves of a range that was split.
  size_t inFlight = 0;
  bool answered = false;
  while (!ranges.empty() || inFlight > 0) {
    while (inFlight < kCreateRequestsInFlight && !ranges.empty()) {
      const ItemRange range = ranges.front();
      ranges.pop_front();
      CreateMonitoredItemsRequest req;
      req.subscriptionId = subscriptionId;
      req.timestampsToReturn = timestamps;
      req.itemsToCreate.reserve(range.second - range.first);
      for (size_t i = range.first; i < range.second; ++i) req.itemsToCreate.push_back(items[i].request);
      // The completion refers to locals of this function. That holds because the loop is not left
      // while inFlight is above 0, and each request that was sent completes once.
      const StatusCode s = sendRequest(
          req, CreateMonitoredItemsResponse::kEncodingId,
          [&, range](StatusCode st, binary::Reader* r) {
            take(range, st, r);
            --inFlight;
            answered = true;
          },
          config_.timeout, nullptr);
      // Counting after the send is in time, as the completion cannot run inside sendRequest. A
      // failed send has no completion, so its range is split or failed right here.
      if (s.isGood())
        ++inFlight;
      else if (s != status::BadRequestTooLarge || !split(range))
        fail(range, s);
    }
    // Nothing is pending that could set answered, so waitUntil would not return. No range is left
    // either: the inner loop stops short of eight requests only when ranges is empty.
    if (inFlight == 0) break;
    answered = false;
    waitUntil(answered);
  }
  // With at least one request answered the service result stays good, and the failures are found
  // in the statuses of the items.
  if (!anyAnswered) resp.responseHeader.serviceResult = firstFailure;
  return resp;
}

DeleteMonitoredItemsResponse Client::Impl::deleteMonitoredItems(const DeleteMonitoredItemsRequest& request) {
  DeleteMonitoredItemsResponse resp = call<DeleteMonitoredItemsResponse>(request);
  if (resp.responseHeader.serviceResult.isBad()) return resp;
  auto it = subscriptions_.find(request.subscriptionId);
  if (it == subscriptions_.end()) return resp;
  std::shared_ptr<Subscription> sub = it->second;
  for (size_t i = 0; i < request.monitoredItemIds.size() && i < resp.results.size(); ++i) {
    // An item the server does not know counts as deleted, so the local one goes too.
    if (resp.results[i].isBad() && resp.results[i] != status::BadMonitoredItemIdInvalid) continue;
    auto found = sub->items.find(request.monitoredItemIds[i]);
    if (found == sub->items.end()) continue;
    std::shared_ptr<MonitoredItem> item = found->second;
    // The item leaves both maps before its callback runs, which may itself delete items or the
    // whole subscription; sub and item stay alive through the local pointers.
    sub->items.erase(found);
    itemsByHandle_.erase(item->clientHandle);
    if (item->onDelete) item->onDelete(self_, sub->id, item->monitoredItemId);
  }
  return resp;
}

StatusCode Client::Impl::deleteMonitoredItem(uint32_t subscriptionId, uint32_t monitoredItemId) {
  DeleteMonitoredItemsRequest req;
  req.subscriptionId = subscriptionId;
  req.monitoredItemIds.push_back(monitoredItemId);
  DeleteMonitoredItemsResponse resp = deleteMonitoredItems(req);
  if (resp.responseHeader.serviceResult.isBad()) return resp.responseHeader.serviceResult;
  return resp.results.size() == 1 ? resp.results[0] : StatusCode(status::BadUnexpectedError);
}

std::vector<uint32_t> Client::Impl::subscriptionIds() const {
  std::vector<uint32_t> ids;
  for (const auto& [id, sub] : subscriptions_) ids.push_back(id);
  return ids;
}

// --- publish ------------------------------------------------------------------

void Client::Impl::sendPublishRequests() {
  // Tops up the Publish requests at the server. Called from maintain() and after each good Publish
  // answer, so notifications keep coming during blocking calls as well.
  if (subscriptions_.empty() || sessionState_ != SessionState::Activated) return;
  // A Publish request names no subscription and may be answered for each of them, so its time-out
  // is worked out from the longest interval and the highest keep-alive count.
  double interval = 0;
  uint32_t keepAlive = 1;
  const auto now = Clock::now();
  for (const auto& [id, sub] : subscriptions_) {
    interval = std::max(interval, sub->publishingInterval);
    keepAlive = std::max(keepAlive, sub->maxKeepAliveCount);
    // Its time without answers counts from its first Publish request, not
    // from its creation: creating many items may take longer.
    if (!sub->publishing) sub->lastActivity = now;
    sub->publishing = true;
  }
  // The server answers queued requests in turn, at worst one per keep-alive
  // period: the last of them may wait that many periods.
  const uint32_t target = std::max<uint32_t>(publishTarget_, 1);
  // With 500 ms, a count of 10, a target of 3 and a time-out of 5000 this is 500 * 30 + 5000 =
  // 20000 ms.
  const uint32_t timeout = publishTimeoutMs(interval, keepAlive * target, config_.timeout);
  while (outstandingPublish_ < target) {
    PublishRequest req;
    // The first request of a round takes all acknowledgements. clear() brings the moved-from
    // vector back to a known, empty state, so the requests after it carry none.
    req.subscriptionAcknowledgements = std::move(pendingAcks_);
    pendingAcks_.clear();
    const StatusCode s = sendRequest(
        req, PublishResponse::kEncodingId,
        [this](StatusCode st, binary::Reader* r) {
          PublishResponse resp;
          completeInto(resp, st, r);
          onPublishResponse(resp.responseHeader.serviceResult, resp);
        },
        timeout, nullptr);
    if (s.isBad()) return;
    ++outstandingPublish_;
  }
}

// Frees the place of the request, handles its message and sends a replacement. After an error no
// replacement goes out from here, or a server that refuses at once would be asked again in a tight
// loop.
void Client::Impl::onPublishResponse(StatusCode s, PublishResponse& resp) {
  if (outstandingPublish_ > 0) --outstandingPublish_;
  if (sessionState_ != SessionState::Activated) return;  // closing: answers to what we gave up
  if (s.isBad()) {
    if (s == status::BadTooManyPublishRequests) {
      // The refused request is already counted off: with 5 out and one refused, the target becomes
      // 4. It does not fall below 1, since without a Publish request no notification can come.
      publishTarget_ = std::max<uint32_t>(1, outstandingPublish_);
    } else if (isSessionLoss(s)) {
      logFormat(config_.logger, LogLevel::Warning, LogCategory::Session, "Publish failed, session lost: %s", s.name());
      connectionLost(s);
      return;
    } else if (s != status::BadNoSubscription && s != status::BadTimeout && s != status::BadConnectionClosed) {
      logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Publish failed: %s", s.name());
    }
    return;  // the next maintain() sends again
  }
  auto it = subscriptions_.find(resp.subscriptionId);
  if (it != subscriptions_.end()) {
    std::shared_ptr<Subscription> sub = it->second;
    sub->lastActivity = Clock::now();
    sub->moreNotifications = resp.moreNotifications;
    // A message without data is a keep-alive. Its number belongs to the message still to come, so
    // acknowledging it would be wrong.
    if (!resp.notificationMessage.notificationData.empty())
      pendingAcks_.push_back({sub->id, resp.notificationMessage.sequenceNumber});
    receiveNotificationMessage(sub, std::move(resp.notificationMessage));
  }
  // The callbacks above may have disconnected or deleted subscriptions; sendPublishRequests checks
  // both again.
  sendPublishRequests();
}

// Sorts a message into the sequence: next in turn, a repeat, or ahead of a gap. If 5 was the last
// one handled and 8 arrives, 8 is held, 6 and 7 are asked for again, and nothing is delivered
// until 6 has come or is given up.
void Client::Impl::receiveNotificationMessage(const std::shared_ptr<Subscription>& sub, NotificationMessage message) {
  const uint32_t n = message.sequenceNumber;
  const uint32_t expected = nextSequenceNumber(sub->lastSequenceNumber);
  if (message.notificationData.empty()) {
    // A keep-alive carries the number of the next message: those before it are due.
    if (isAfter(n, expected)) {
      requestRepublish(sub, expected, previousSequenceNumber(n));
      // requestRepublish may have given up messages at once, because the gap was too long or a
      // send failed, and the sequence can then move on.
      deliverInOrder(sub);
    }
    return;
  }
  if (!isAfter(n, sub->lastSequenceNumber)) return;  // handled or given up already
  if (n == expected && sub->held.empty()) {
    // Moved on before the delivery: a callback may make a blocking call, and a message that comes
    // in during it is compared with this number.
    sub->lastSequenceNumber = n;
    deliver(sub, message);
    return;
  }
  // Makes a new entry, or finds the one from requestRepublish when the original arrives before its
  // repeat. The repeat is then ignored, as the state is no longer Requested.
  HeldMessage& held = sub->held[n];
  if (held.state == HeldMessage::State::Arrived) return;
  held.state = HeldMessage::State::Arrived;
  held.message = std::move(message);
  if (isAfter(n, expected)) requestRepublish(sub, expected, previousSequenceNumber(n));
  deliverInOrder(sub);
}

void Client::Impl::requestRepublish(const std::shared_ptr<Subscription>& sub, uint32_t first, uint32_t last) {
  // No more than 32 messages are asked for. With first 1 and last 40, asked goes back 31 steps
  // from 40 to 9: messages 1 to 8 are reported lost, lastSequenceNumber becomes 8, and 9 to 40 are
  // requested.
  if (last - first >= kMaxRepublishPerGap) {
    uint32_t asked = last;
    for (uint32_t i = 1; i < kMaxRepublishPerGap; ++i) asked = previousSequenceNumber(asked);
    logFormat(config_.logger, LogLevel::Warning, LogCategory::Client,
              "Subscription %u: notification messages %u to %u lost", sub->id, first, previousSequenceNumber(asked));
    if (config_.notificationsLostCallback)
      config_.notificationsLostCallback(self_, sub->id, first, previousSequenceNumber(asked),
                                        status::BadMessageNotAvailable);
    sub->lastSequenceNumber = previousSequenceNumber(asked);
    // deliverInOrder would not reach these entries any more, and left in place they would keep
    // expectingMoreNotifications true.
    std::erase_if(sub->held, [&](const auto& h) { return !isAfter(h.first, sub->lastSequenceNumber); });
    first = asked;
  }
  logFormat(config_.logger, LogLevel::Info, LogCategory::Client,
            "Subscription %u: notification messages %u to %u missing, asking for them again", sub->id, first, last);
  // Ends on equality after the body, not on a comparison in the loop head: across the wrap, first
  // is greater than last.
  for (uint32_t n = first;; n = nextSequenceNumber(n)) {
    // A number that already has an entry was asked for, has arrived or is given up; overlapping
    // gaps do not ask for it twice.
    if (!sub->held.count(n)) {
      sub->held[n].state = HeldMessage::State::Requested;
      RepublishRequest req;
      req.subscriptionId = sub->id;
      req.retransmitSequenceNumber = n;
      // The completion keeps the id instead of the subscription and looks it up again, since it
      // may be deleted before the answer comes.
      const StatusCode s = sendRequest(
          req, RepublishResponse::kEncodingId,
          [this, id = sub->id, n](StatusCode st, binary::Reader* r) {
            RepublishResponse resp;
            completeInto(resp, st, r);
            onRepublishResponse(id, n, resp);
          },
          config_.timeout, nullptr);
      if (s.isBad()) {
        giveUpMessage(*sub, n, s);
        // connectionLost has already removed the subscriptions, and further sends could only fail.
        if (!channel_->isOpen()) return;
      }
    }
    if (n == last) break;
  }
}

// Settles one requested entry and lets deliverInOrder go on. That happens after a failure too,
// because a message that will not come must not block those behind it.
void Client::Impl::onRepublishResponse(uint32_t subscriptionId, uint32_t sequenceNumber, RepublishResponse& resp) {
  if (sessionState_ != SessionState::Activated) return;
  auto it = subscriptions_.find(subscriptionId);
  if (it == subscriptions_.end()) return;
  std::shared_ptr<Subscription> sub = it->second;
  auto held = sub->held.find(sequenceNumber);
  // Only an entry still waiting is settled; the original message may have arrived first, or the
  // number may have been passed over.
  if (held == sub->held.end() || held->second.state != HeldMessage::State::Requested) return;
  StatusCode s = resp.responseHeader.serviceResult;
  // A message with another number would be delivered in the wrong place of the sequence, so it
  // counts as a failure.
  if (s.isGood() && resp.notificationMessage.sequenceNumber != sequenceNumber) s = status::BadSequenceNumberInvalid;
  if (s.isGood()) {
    held->second.state = HeldMessage::State::Arrived;
    held->second.message = std::move(resp.notificationMessage);
    pendingAcks_.push_back({subscriptionId, sequenceNumber});
  } else {
    giveUpMessage(*sub, sequenceNumber, s);
  }
  deliverInOrder(sub);
}

// Marks the entry so that deliverInOrder steps over it; delivering what waits behind it is left to
// the caller. The application is told of a range, here with the same number at both ends.
void Client::Impl::giveUpMessage(Subscription& sub, uint32_t sequenceNumber, StatusCode why) {
  logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Subscription %u: notification message %u lost: %s",
            sub.id, sequenceNumber, why.name());
  sub.held[sequenceNumber].state = HeldMessage::State::Lost;
  if (config_.notificationsLostCallback)
    config_.notificationsLostCallback(self_, sub.id, sequenceNumber, sequenceNumber, why);
}

// Handles held messages as long as the next number is settled. With 5 handled, 6 Lost, 7 Arrived
// and 8 Requested, it skips 6, delivers 7 and stops with 7 as the last number.
void Client::Impl::deliverInOrder(const std::shared_ptr<Subscription>& sub) {
  for (;;) {
    auto next = sub->held.find(nextSequenceNumber(sub->lastSequenceNumber));
    if (next == sub->held.end() || next->second.state == HeldMessage::State::Requested) return;
    // Taken out and counted before the delivery, so that a callback which clears held or brings in
    // further messages does not disturb the one in hand.
    const HeldMessage held = std::move(next->second);
    sub->held.erase(next);
    sub->lastSequenceNumber = nextSequenceNumber(sub->lastSequenceNumber);
    if (held.state == HeldMessage::State::Arrived) deliver(sub, held.message);
    if (!subscriptions_.count(sub->id)) return;  // a callback deleted it
  }
}

void Client::Impl::deliver(const std::shared_ptr<Subscription>& sub, const NotificationMessage& message) {
  for (const auto& data : message.notificationData) handleNotification(sub, data);
}

// Tries the two kinds of notification handled here in turn; others are passed over silently.
void Client::Impl::handleNotification(const std::shared_ptr<Subscription>& sub, const ExtensionObject& data) {
  DataChangeNotification changes;
  if (binary::decodeExtensionObject(data, DataChangeNotification::kEncodingId, changes, config_.decodeLimits)) {
    for (const auto& n : changes.monitoredItems) {
      // Not found when the item was deleted while its data change was on the way, or by a callback
      // earlier in this same list.
      auto found = itemsByHandle_.find(n.clientHandle);
      if (found == itemsByHandle_.end()) continue;
      std::shared_ptr<MonitoredItem> item = found->second;  // stays valid if the callback deletes it
      if (item->onChange) item->onChange(self_, sub->id, item->monitoredItemId, n.value);
    }
    return;
  }
  StatusChangeNotification change;
  if (binary::decodeExtensionObject(data, StatusChangeNotification::kEncodingId, change, config_.decodeLimits)) {
    logFormat(config_.logger, LogLevel::Info, LogCategory::Client, "Subscription %u status %s", sub->id,
              change.status.name());
    if (sub->onStatusChange) sub->onStatusChange(self_, sub->id, change);
    // A subscription that timed out or was closed on the server is gone.
    if (change.status.isBad()) removeSubscription(sub->id);
  }
}

// Reports subscriptions that had no Publish answer for a keep-alive period plus the time-out, for
// example 500 ms * 10 + 5000 ms = 10 s. They are collected first, because a callback may change
// subscriptions_ during the walk. It is only a report: the subscription stays.
void Client::Impl::checkInactivity() {
  const auto now = Clock::now();
  std::vector<std::shared_ptr<Subscription>> inactive;
  for (const auto& [id, sub] : subscriptions_) {
    const auto limit = milliseconds(publishTimeoutMs(sub->publishingInterval, sub->maxKeepAliveCount, config_.timeout));
    if (now - sub->lastActivity > limit) inactive.push_back(sub);
  }
  for (const auto& sub : inactive) {
    sub->lastActivity = now;  // report once per keep-alive period
    logFormat(config_.logger, LogLevel::Warning, LogCategory::Client, "Subscription %u inactive", sub->id);
    if (config_.subscriptionInactivityCallback) config_.subscriptionInactivityCallback(self_, sub->id);
  }
}

void Client::Impl::keepSessionAlive() {
  // Without subscriptions nothing else keeps an idle session from timing out.
  if (!subscriptions_.empty() || sessionTimeoutMs_ <= 0) return;
  // Half the time-out leaves room for the read to arrive. With 1200000 ms it goes out after 600000
  // ms without a request, and sending it moves lastRequestSent_, so the next call does not repeat
  // it.
  if (Clock::now() - lastRequestSent_ < milliseconds(static_cast<int64_t>(sessionTimeoutMs_ / 2))) return;
  ReadValueId id;
  id.nodeId = NodeId::makeNumeric(0, ns0::Server_ServerStatus_State);
  // The value does not matter, only that a request reaches the server; readAsync accepts an empty
  // callback.
  readAsync(id, TimestampsToReturn::Neither, nullptr, nullptr);
}

// --- the public face ------------------------------------------------------------

Client::Client(ClientConfig config) : impl_(std::make_unique<Impl>(*this, std::move(config))) {}

// impl_ still exists during this call, so state and delete callbacks can run here and are given a
// Client that is about to end.
Client::~Client() { impl_->disconnect(); }

// The live configuration, not a copy. Values are read where they are used: a new timeout holds
// from the next request, while limits and policies count from the next connection.
ClientConfig& Client::config() { return impl_->config_; }
StatusCode Client::connect(const std::string& url) { return impl_->connect(url); }
StatusCode Client::connectUsername(const std::string& url, const std::string& userName, const std::string& password) {
  return impl_->connectUsername(url, userName, password);
}
StatusCode Client::disconnect() { return impl_->disconnect(); }
ClientState Client::state() const { return impl_->state(); }
StatusCode Client::runIterate(uint32_t timeoutMs) { return impl_->runIterate(timeoutMs); }
StatusCode Client::getEndpoints(const std::string& url, std::vector<EndpointDescription>& endpoints) {
  return impl_->getEndpoints(url, endpoints);
}
BrowseResponse Client::browse(const BrowseRequest& request) { return impl_->browse(request); }
BrowseNextResponse Client::browseNext(const BrowseNextRequest& request) { return impl_->browseNext(request); }
StatusCode Client::browseAll(const BrowseDescription& description, std::vector<ReferenceDescription>& references,
                             size_t maxReferences) {
  return impl_->browseAll(description, references, maxReferences);
}
ReadResponse Client::read(const ReadRequest& request) { return impl_->read(request); }
StatusCode Client::readAttribute(const NodeId& nodeId, AttributeId attribute, Variant& value) {
  return impl_->readAttribute(nodeId, attribute, value);
}
StatusCode Client::readValueAttribute(const NodeId& nodeId, Variant& value) {
  return impl_->readValueAttribute(nodeId, value);
}
StatusCode Client::readDataTypeAttribute(const NodeId& nodeId, NodeId& dataType) {
  return impl_->readDataTypeAttribute(nodeId, dataType);
}
StatusCode Client::readDisplayNameAttribute(const NodeId& nodeId, LocalizedText& displayName) {
  return impl_->readDisplayNameAttribute(nodeId, displayName);
}
StatusCode Client::readBrowseNameAttribute(const NodeId& nodeId, QualifiedName& browseName) {
  return impl_->readBrowseNameAttribute(nodeId, browseName);
}
StatusCode Client::readAccessLevelAttribute(const NodeId& nodeId, uint8_t& accessLevel) {
  return impl_->readAccessLevelAttribute(nodeId, accessLevel);
}
StatusCode Client::readAsync(const ReadValueId& item, TimestampsToReturn timestamps, AsyncReadCallback callback,
                             uint32_t* requestId) {
  return impl_->readAsync(item, timestamps, std::move(callback), requestId);
}
CreateSubscriptionResponse Client::createSubscription(const CreateSubscriptionRequest& request,
                                                      StatusChangeCallback onStatusChange,
                                                      SubscriptionCallback onDelete) {
  return impl_->createSubscription(request, std::move(onStatusChange), std::move(onDelete));
}
StatusCode Client::createSubscriptionAsync(const CreateSubscriptionRequest& request,
                                           StatusChangeCallback onStatusChange, SubscriptionCallback onDelete,
                                           CreateSubscriptionCallback onAnswer) {
  return impl_->createSubscriptionAsync(request, std::move(onStatusChange), std::move(onDelete), std::move(onAnswer));
}
DeleteSubscriptionsResponse Client::deleteSubscriptions(const DeleteSubscriptionsRequest& request) {
  return impl_->deleteSubscriptions(request);
}
StatusCode Client::deleteSubscription(uint32_t subscriptionId) { return impl_->deleteSubscription(subscriptionId); }
MonitoredItemCreateResult Client::createDataChange(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                   const MonitoredItemCreateRequest& item, DataChangeCallback onChange,
                                                   DeleteMonitoredItemCallback onDelete) {
  return impl_->createDataChange(subscriptionId, timestamps, item, std::move(onChange), std::move(onDelete));
}
CreateMonitoredItemsResponse Client::createDataChanges(uint32_t subscriptionId, TimestampsToReturn timestamps,
                                                       std::vector<DataChangeItem> items) {
  return impl_->createDataChanges(subscriptionId, timestamps, std::move(items));
}
DeleteMonitoredItemsResponse Client::deleteMonitoredItems(const DeleteMonitoredItemsRequest& request) {
  return impl_->deleteMonitoredItems(request);
}
StatusCode Client::deleteMonitoredItem(uint32_t subscriptionId, uint32_t monitoredItemId) {
  return impl_->deleteMonitoredItem(subscriptionId, monitoredItemId);
}
std::vector<uint32_t> Client::subscriptionIds() const { return impl_->subscriptionIds(); }
uint64_t Client::messagesReceived() const { return impl_->messagesReceived(); }

}  // namespace qiro::opcua
