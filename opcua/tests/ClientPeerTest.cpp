// The client against the node-opcua test server on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChunkRelay.h"
#include "IterateUntil.h"
#include "SubscriptionWire.h"
#include "TestServer.h"
#include "opcua/Client.h"
#include "opcua/SecurityPolicy.h"
#include "opcua/internal/Binary.h"

namespace qiro::opcua {
namespace {

using test::TestServer;
using namespace std::chrono;

// The test server names its plant nodes by strings in namespace 1: plant("Int32") is
// ns=1;s=Plant.Int32.
NodeId plant(const std::string& name) { return NodeId::makeString(1, "Plant." + name); }

ClientConfig quietConfig() {
  ClientConfig c;
  // The presence of the variable is what counts, so setting it to an empty text also keeps the
  // logger that the configuration comes with.
  if (!getenv("QIRO_OPCUA_TEST_LOG")) c.logger = nullptr;
  return c;
}

// A subscription that publishes every 100 ms, so that tests wait little.
CreateSubscriptionRequest fastSubscription() {
  CreateSubscriptionRequest req = defaultCreateSubscriptionRequest();
  req.requestedPublishingInterval = 100;
  return req;
}

using test::iterateUntil;

// One server serves the whole suite, so that it is started once. The tests share its state: one
// that stops or reconfigures a server starts its own instead.
class PlantServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The None endpoint would take a password in clear: the client must not send one.
    server_ = new TestServer({"--max-references", "100", "--bench-items", "100", "--bench-rate", "100",
                              "--allow-unsecure-password", "--user", "user:secret"});
    // A failed start is kept as text and not asserted here; SetUp() then fails each test with the
    // reason before its body uses the server.
    if (!server_->start()) startError_ = server_->error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

  static TestServer* server_;
  static std::string startError_;
};
TestServer* PlantServer::server_ = nullptr;
std::string PlantServer::startError_;

TEST_F(PlantServer, GetEndpointsWithoutSessionListsTheServerEndpoints) {
  Client client(quietConfig());
  std::vector<EndpointDescription> endpoints;
  ASSERT_EQ(client.getEndpoints(server_->url(), endpoints), status::Good);
  ASSERT_FALSE(endpoints.empty());
  const EndpointDescription& ep = endpoints[0];
  // The port is enough to know the endpoint by; the host in the URL is left open, as a server may
  // give its own name there.
  EXPECT_NE(ep.endpointUrl.find(std::to_string(server_->port())), std::string::npos) << ep.endpointUrl;
  EXPECT_EQ(ep.securityMode, MessageSecurityMode::None);
  EXPECT_EQ(ep.securityPolicyUri, kSecurityPolicyNone);
  EXPECT_EQ(ep.server.applicationUri, "urn:qiroopc:test-server");
  EXPECT_EQ(ep.server.applicationType, ApplicationType::Server);
  EXPECT_EQ(ep.transportProfileUri, "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");
  bool anonymous = false;
  // One anonymous token among several is enough, hence the collecting |=.
  for (const auto& p : ep.userIdentityTokens) anonymous |= p.tokenType == UserTokenType::Anonymous;
  EXPECT_TRUE(anonymous);
  // The discovery channel is closed again; no session was made.
  EXPECT_EQ(client.state().sessionState, SessionState::Closed);
  EXPECT_EQ(client.state().channelState, SecureChannelState::Closed);
}

TEST_F(PlantServer, ConnectReportsEveryStateAndActivatesTheSession) {
  // Declared before the client and so destroyed after it: the callback writes here and may still
  // run while the client is taken down.
  std::vector<ClientState> states;
  ClientConfig config = quietConfig();
  config.stateCallback = [&](Client&, SecureChannelState ch, SessionState se, StatusCode st) {
    states.push_back({ch, se, st});
  };
  Client client(config);
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front().channelState, SecureChannelState::HelSent);
  EXPECT_EQ(states.back().channelState, SecureChannelState::Open);
  EXPECT_EQ(states.back().sessionState, SessionState::Activated);
  bool sawOpnSent = false;
  for (const auto& s : states) sawOpnSent |= s.channelState == SecureChannelState::OpnSent;
  EXPECT_TRUE(sawOpnSent);
  // The session is active, so the call returns Good at once. The list is cleared before the next
  // step, so the checks on disconnect() see its own reports alone.
  EXPECT_EQ(client.connect(server_->url()), status::Good);  // already connected: nothing new

  states.clear();
  client.disconnect();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().channelState, SecureChannelState::Closed);
  EXPECT_EQ(states.back().sessionState, SessionState::Closed);

  // The same client connects again, and ACTIVATED is signalled again.
  states.clear();
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  EXPECT_EQ(states.back().sessionState, SessionState::Activated);
}

// The type is given apart from the value because for an array it is the element type: DoubleArray
// is expected as Double.
struct ScalarCase {
  const char* name;
  BuiltinType type;
  Variant expected;
};

TEST_F(PlantServer, ReadReturnsEveryScalarTypeAndArrays) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  const DateTime when = DateTime::fromStruct({0, 0, 123, 30, 45, 13, 29, 2, 2024});
  Guid guid{0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};
  const ScalarCase cases[] = {
      {"Boolean", BuiltinType::Boolean, Variant(true)},
      {"SByte", BuiltinType::SByte, Variant(int8_t{-12})},
      {"Byte", BuiltinType::Byte, Variant(uint8_t{200})},
      {"Int16", BuiltinType::Int16, Variant(int16_t{-1234})},
      {"UInt16", BuiltinType::UInt16, Variant(uint16_t{54321})},
      {"Int32", BuiltinType::Int32, Variant(int32_t{-7})},
      {"UInt32", BuiltinType::UInt32, Variant(uint32_t{4000000000u})},
      {"Int64", BuiltinType::Int64, Variant(int64_t{-2})},
      {"UInt64", BuiltinType::UInt64, Variant(uint64_t{4294967298ull})},
      {"Float", BuiltinType::Float, Variant(1.5f)},
      {"Double", BuiltinType::Double, Variant(3.25)},
      {"String", BuiltinType::String, Variant(std::string("Температура воды"))},
      {"DateTime", BuiltinType::DateTime, Variant(when)},
      {"Guid", BuiltinType::Guid, Variant(guid)},
      {"ByteString", BuiltinType::ByteString, Variant(ByteString{std::string("\x00\x01\xfe\xff", 4)})},
      {"LocalizedText", BuiltinType::LocalizedText, Variant(LocalizedText{"ru", "Насос"})},
      {"DoubleArray", BuiltinType::Double, Variant(std::vector<double>{1.5, -2.5, 0, 1e300})},
      {"Int32Array", BuiltinType::Int32, Variant(std::vector<int32_t>{1, -2, 2147483647})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant v;
    // The same Variant type receives every case, and ASSERT stops at the first failed read, since
    // comparing a value that was never filled in would only hide the cause.
    ASSERT_EQ(client.readValueAttribute(plant(c.name), v), status::Good);
    EXPECT_EQ(v.type(), c.type) << builtinTypeName(v.type());
    EXPECT_EQ(v, c.expected);
  }

  // Numeric node id, attributes other than the value.
  Variant v;
  ASSERT_EQ(client.readValueAttribute(NodeId::makeNumeric(1, 1001), v), status::Good);
  EXPECT_EQ(v, Variant(int32_t{42}));
  uint8_t access = 0;
  ASSERT_EQ(client.readAccessLevelAttribute(NodeId::makeNumeric(1, 1001), access), status::Good);
  // The access level is a set of bits: bit 0 allows reading the current value and bit 1 writing
  // it. So 1 is a read-only node, and 3 below one that can be read and written.
  EXPECT_EQ(access, 1);
  ASSERT_EQ(client.readAccessLevelAttribute(plant("Int32"), access), status::Good);
  EXPECT_EQ(access, 3);
  NodeId dataType;
  ASSERT_EQ(client.readDataTypeAttribute(plant("Double"), dataType), status::Good);
  // Node 11 of namespace 0 is the standard Double type. The id just read is used for the next
  // read, so the order of these steps matters.
  EXPECT_EQ(dataType, NodeId::makeNumeric(0, 11));
  LocalizedText display;
  ASSERT_EQ(client.readDisplayNameAttribute(dataType, display), status::Good);
  EXPECT_EQ(display.text, "Double");
  QualifiedName browseName;
  ASSERT_EQ(client.readBrowseNameAttribute(plant("String"), browseName), status::Good);
  EXPECT_EQ(browseName.name, "String");
  EXPECT_EQ(browseName.namespaceIndex, 1);

  // Both a value and another attribute of an unknown node give the status of the node itself, not
  // a general read error.
  EXPECT_EQ(client.readValueAttribute(plant("NoSuchNode"), v), status::BadNodeIdUnknown);
  EXPECT_EQ(client.readDisplayNameAttribute(plant("NoSuchNode"), display), status::BadNodeIdUnknown);
}

// Browses a subtree forward (hierarchical references), collecting names.
void browseTree(Client& client, const NodeId& node, const std::string& path, int depth,
                std::map<std::string, NodeClass>& seen) {
  // Visited nodes are not remembered, so the bound on the depth is what ends a walk through a
  // circle of references. A failed ASSERT leaves just this call; the callers above go on with
  // their own nodes.
  ASSERT_LT(depth, 10);
  BrowseDescription d;
  d.nodeId = node;
  d.referenceTypeId = NodeId::makeNumeric(0, ns0::HierarchicalReferences);
  d.includeSubtypes = true;
  std::vector<ReferenceDescription> refs;
  ASSERT_EQ(client.browseAll(d, refs), status::Good) << path;
  for (const auto& r : refs) {
    // References back to a parent would lead up again, and nodes outside namespace 1, such as type
    // definitions, belong to the standard and not to the plant.
    if (!r.isForward || r.nodeId.nodeId.namespaceIndex != 1) continue;
    const std::string child = path + "/" + r.browseName.name;
    seen[child] = r.nodeClass;
    // Objects alone are entered; variables are recorded and end their branch.
    if (r.nodeClass == NodeClass::Object) browseTree(client, r.nodeId.nodeId, child, depth + 1, seen);
  }
}

TEST_F(PlantServer, BrowseFollowsContinuationPointsThroughTheWholePlant) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  std::map<std::string, NodeClass> seen;
  browseTree(client, NodeId::makeString(1, "Plant"), "Plant", 0, seen);
  for (const char* name : {"Boolean", "String", "DoubleArray", "ReadOnly", "Counter", "Sine"})
    EXPECT_EQ(seen["Plant/" + std::string(name)], NodeClass::Variable) << name;
  EXPECT_EQ(seen["Plant/Deep/Level1/Level2/Level3/Level4/Leaf"], NodeClass::Variable);
  EXPECT_EQ(seen["Plant/Wide"], NodeClass::Object);
  size_t wide = 0;
  // rfind() with position 0 tests for a prefix, and each match adds 1. The prefix includes Item,
  // so the entry of the folder Plant/Wide itself is not counted.
  for (const auto& [path, cls] : seen) wide += path.rfind("Plant/Wide/Item", 0) == 0;
  EXPECT_EQ(wide, 250u);  // three Browse batches of at most 100
}

TEST_F(PlantServer, BrowseReturnsAContinuationPointThatCanBeReleased) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  BrowseRequest req;
  BrowseDescription d;
  d.nodeId = NodeId::makeString(1, "Plant.Wide");
  req.nodesToBrowse.push_back(d);
  BrowseResponse resp = client.browse(req);
  ASSERT_EQ(resp.responseHeader.serviceResult, status::Good);
  ASSERT_EQ(resp.results.size(), 1u);
  EXPECT_EQ(resp.results[0].references.size(), 100u);
  // The node has more items than the 100 references the server gives per answer, so a point for
  // the rest must come back. The steps below need it, hence ASSERT.
  ASSERT_FALSE(resp.results[0].continuationPoint.data.empty());

  BrowseNextRequest release;
  // With this flag BrowseNext frees the point instead of reading on, so its result carries no
  // references although many were still to come.
  release.releaseContinuationPoints = true;
  release.continuationPoints.push_back(resp.results[0].continuationPoint);
  BrowseNextResponse released = client.browseNext(release);
  ASSERT_EQ(released.responseHeader.serviceResult, status::Good);
  ASSERT_EQ(released.results.size(), 1u);
  EXPECT_TRUE(released.results[0].references.empty());

  // A released point is gone.
  BrowseNextRequest again;
  again.continuationPoints.push_back(resp.results[0].continuationPoint);
  BrowseNextResponse gone = client.browseNext(again);
  ASSERT_EQ(gone.results.size(), 1u);
  EXPECT_EQ(gone.results[0].statusCode, status::BadContinuationPointInvalid);

  // The bound of browseAll cuts and releases.
  std::vector<ReferenceDescription> refs;
  // The first page gives 100 references and the second is cut after 50, so the status must tell
  // the caller that there was more.
  EXPECT_EQ(client.browseAll(d, refs, 150), status::GoodResultsMayBeIncomplete);
  EXPECT_EQ(refs.size(), 150u);
}

// Every Browse and BrowseNext answer made into an empty page with another
// continuation point, as a faulty server might send for ever.
bool makeEmptyBrowsePage(std::string& chunk) {
  // Chunks that are no complete unsecured message give an empty body; decoding the type id then
  // fails and the chunk passes unchanged.
  binary::Reader r(test::unsecuredMessageBody(chunk));
  NodeId type;
  binary::decode(r, type);
  if (!r.ok() || (type != NodeId::makeNumeric(0, BrowseResponse::kEncodingId) &&
                  type != NodeId::makeNumeric(0, BrowseNextResponse::kEncodingId)))
    return false;
  BrowseNextResponse resp;  // the same fields as BrowseResponse
  binary::decode(r, resp);
  if (!r.ok() || resp.results.size() != 1) return false;
  // A fresh result drops the references and the old point. The non-empty point set next tells the
  // client that more is to come, which makes it ask again.
  resp.results[0] = BrowseResult{};
  resp.results[0].continuationPoint.data = "again";
  std::string body;
  binary::Writer w(body);
  // The original type id is written back, so a Browse is still answered by a BrowseResponse and a
  // BrowseNext by its own type, although both were decoded through one struct.
  binary::encode(w, type);
  binary::encode(w, resp);
  test::replaceUnsecuredMessageBody(chunk, body);
  return true;
}

TEST_F(PlantServer, EndlessEmptyBrowsePagesEndTheBrowse) {
  // Counted on the relay's thread and read here, hence atomic. It is declared before the relay,
  // whose destructor joins that thread, so the counter outlives its last use.
  std::atomic<int> pages{0};
  test::ChunkRelay relay(server_->port(), [&](test::ChunkRelay::Direction d, std::string& chunk) {
    if (d == test::ChunkRelay::Direction::ToClient && makeEmptyBrowsePage(chunk)) ++pages;
    return true;
  });
  // The logger holds the text through a shared pointer of its own, so it stays valid for as long
  // as a copy of the logger lives.
  auto log = std::make_shared<std::string>();
  ClientConfig config;
  config.logger = [log](LogLevel, LogCategory, std::string_view m) { log->append(m).push_back('\n'); };
  Client client(config);
  ASSERT_EQ(client.connect(relay.url()), status::Good);
  BrowseDescription d;
  d.nodeId = NodeId::makeString(1, "Plant.Wide");
  std::vector<ReferenceDescription> refs;
  EXPECT_EQ(client.browseAll(d, refs), status::GoodResultsMayBeIncomplete);
  EXPECT_TRUE(refs.empty());
  // Without a limit in the client this browse would not end. The bound is loose on purpose: it
  // proves that the client gives up after a modest number of pages without fixing the exact
  // number.
  EXPECT_LT(pages.load(), 40);
  EXPECT_NE(log->find("pages in a row without references"), std::string::npos) << *log;
}

TEST_F(PlantServer, SubscriptionOnHundredItemsDeliversTheChanges) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  CreateSubscriptionResponse sub = client.createSubscription(fastSubscription(), nullptr, nullptr);
  ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);

  std::map<intptr_t, int> changes;
  std::map<intptr_t, double> last;
  for (intptr_t i = 0; i < 100; ++i) {
    MonitoredItemCreateRequest item =
        defaultMonitoredItemCreateRequest(NodeId::makeString(1, "Bench." + std::to_string(i)));
    item.requestedParameters.samplingInterval = 50;
    // The index is copied into the callback as `tag`, because the loop variable has moved on by
    // the time values arrive; the maps are captured by reference and filled during the client's
    // calls.
    MonitoredItemCreateResult r = client.createDataChange(
        sub.subscriptionId, TimestampsToReturn::Both, item,
        [&, tag = i](Client&, uint32_t subId, uint32_t, const DataValue& dv) {
          EXPECT_EQ(subId, sub.subscriptionId);
          ++changes[tag];
          // An ASSERT in a callback leaves the callback alone, which is what protects the
          // dereference of the scalar below.
          ASSERT_TRUE(dv.hasValue);
          ASSERT_NE(dv.value.scalar<double>(), nullptr);
          EXPECT_TRUE(dv.hasSourceTimestamp && dv.hasServerTimestamp);
          last[tag] = *dv.value.scalar<double>();
        },
        nullptr);
    ASSERT_EQ(r.statusCode, status::Good) << i;
  }
  // Every item changes every 100 ms: each must report at least three values.
  ASSERT_TRUE(iterateUntil(client, [&] {
    // Items enter the map with their first change, so without this check the loop would pass while
    // some items had not reported at all.
    if (changes.size() < 100) return false;
    for (const auto& [tag, n] : changes)
      if (n < 3) return false;
    return true;
  }));
  // Values carry their item's index in the fraction.
  for (const auto& [tag, v] : last) EXPECT_NEAR(v - static_cast<int64_t>(v), tag / 1e6, 1e-9) << tag;

  EXPECT_EQ(client.deleteSubscription(sub.subscriptionId), status::Good);
  EXPECT_TRUE(client.subscriptionIds().empty());
}

TEST_F(PlantServer, OneStepHandlesEveryNotificationMessageTheServerHolds) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  CreateSubscriptionRequest req = fastSubscription();
  req.maxNotificationsPerPublish = 10;  // the first values of 250 items take 25 messages
  CreateSubscriptionResponse sub = client.createSubscription(req, nullptr, nullptr);
  ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
  int delivered = 0;
  std::vector<DataChangeItem> items;
  for (int i = 0; i < 250; ++i) {
    char name[32];
    // The number is padded to three digits as in the server's node names: item 7 is Wide.Item007.
    snprintf(name, sizeof name, "Wide.Item%03d", i);
    items.push_back({defaultMonitoredItemCreateRequest(plant(name)),
                     [&](Client&, uint32_t, uint32_t, const DataValue&) { ++delivered; }, nullptr});
  }
  CreateMonitoredItemsResponse created =
      client.createDataChanges(sub.subscriptionId, TimestampsToReturn::Both, std::move(items));
  ASSERT_EQ(created.responseHeader.serviceResult, status::Good);
  ASSERT_EQ(created.results.size(), 250u);
  // Nothing is handled outside the client's calls: the messages wait.
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(delivered, 0);
  // A single step has to fetch the whole backlog. A client that handled one message per step would
  // deliver 10 values here and not 250.
  client.runIterate(5000);
  EXPECT_EQ(delivered, 250);
}

// The Counter value of a Publish response with data in a chunk from the
// server; false for every other chunk.
bool counterOfPublishResponse(const std::string& chunk, uint32_t& value) {
  binary::Reader r(test::unsecuredMessageBody(chunk));
  NodeId type;
  binary::decode(r, type);
  // The type id leads the body and decides how the rest is read, so it must match before the
  // response is decoded.
  if (!r.ok() || type != NodeId::makeNumeric(0, PublishResponse::kEncodingId)) return false;
  PublishResponse resp;
  binary::decode(r, resp);
  for (const auto& data : resp.notificationMessage.notificationData) {
    DataChangeNotification changes;
    // Notification data comes as extension objects of several kinds; those that are not data
    // changes are passed over. The search ends at the first value of type uint32_t, which is the
    // type the Counter sends.
    if (!binary::decodeExtensionObject(data, DataChangeNotification::kEncodingId, changes, {})) continue;
    for (const auto& n : changes.monitoredItems)
      if (const uint32_t* v = n.value.value.scalar<uint32_t>()) {
        value = *v;
        return true;
      }
  }
  return false;
}

// True for a request that fits in one unsecured chunk. A longer one goes unseen, because its parts
// do not give a complete body.
bool isRequest(const std::string& chunk, uint32_t encodingId) {
  binary::Reader r(test::unsecuredMessageBody(chunk));
  NodeId type;
  binary::decode(r, type);
  return r.ok() && type == NodeId::makeNumeric(0, encodingId);
}

// The server creates the items of a new subscription before it is asked
// for their values: the Publish requests wait for the next runIterate.
TEST_F(PlantServer, PublishRequestsWaitUntilTheItemsAreCreated) {
  // Raised on the relay's thread while the client works on this one, hence atomic.
  std::atomic<int> publishes{0};
  test::ChunkRelay relay(server_->port(), [&](test::ChunkRelay::Direction d, std::string& chunk) {
    if (d == test::ChunkRelay::Direction::ToServer && isRequest(chunk, PublishRequest::kEncodingId)) ++publishes;
    return true;
  });
  Client client(quietConfig());
  ASSERT_EQ(client.connect(relay.url()), status::Good);
  CreateSubscriptionResponse sub = client.createSubscription(fastSubscription(), nullptr, nullptr);
  ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
  std::set<int> changed;
  std::vector<DataChangeItem> items;
  for (int i = 0; i < 100; ++i)
    items.push_back({defaultMonitoredItemCreateRequest(NodeId::makeString(1, "Bench." + std::to_string(i))),
                     [&changed, i](Client&, uint32_t, uint32_t, const DataValue&) { changed.insert(i); }, nullptr});
  CreateMonitoredItemsResponse created =
      client.createDataChanges(sub.subscriptionId, TimestampsToReturn::Both, std::move(items));
  ASSERT_EQ(created.responseHeader.serviceResult, status::Good);
  // The relay forwards in order: the server had every earlier request
  // before it answered the last one.
  EXPECT_EQ(publishes.load(), 0);
  EXPECT_TRUE(changed.empty());
  // Items were created without any Publish request; now the steps of the client send them, and the
  // first values of the 100 items follow.
  ASSERT_TRUE(iterateUntil(client, [&] { return changed.size() == 100; })) << changed.size();
  EXPECT_GT(publishes.load(), 0);
}

// The server answers CreateSubscription after the client stopped waiting
// (a relay holds the answer back): the subscription it made is never left
// behind. The synchronous call deletes it; the asynchronous one hands the
// late answer over again and keeps or deletes it as its caller says.
TEST_F(PlantServer, ASubscriptionAnsweredAfterTheTimeOutIsKeptOrDeletedNeverLeftBehind) {
  struct Case {
    const char* name;
    bool async;
    bool keepLate;
  };
  for (const Case& c : {Case{"synchronous", false, false}, Case{"asynchronous, kept", true, true},
                        Case{"asynchronous, not kept", true, false}}) {
    SCOPED_TRACE(c.name);
    // Declared before the relay, whose thread feeds it through the filter. Destruction runs the
    // other way round: the client goes first, then the relay joins its thread, then the wire
    // record goes.
    test::SubscriptionWire wire;
    test::ChunkRelay relay(
        server_->port(),
        [&](test::ChunkRelay::Direction d, std::string& chunk) {
          wire.see(d, chunk);
          return true;
        },
        [](test::ChunkRelay::Direction d, const std::string& chunk) {
          const bool created = d == test::ChunkRelay::Direction::ToClient &&
                               test::unsecuredMessageType(chunk) == CreateSubscriptionResponse::kEncodingId;
          // The client gives up after 1000 ms, while the answer is held for 2500 ms, so it arrives
          // about 1.5 s too late. Later chunks to the client queue behind it, as the relay keeps
          // their order.
          return created ? 2500 : 0;
        });
    ClientConfig config = quietConfig();
    config.timeout = 1000;
    Client client(config);
    ASSERT_EQ(client.connect(relay.url()), status::Good);
    std::vector<std::pair<StatusCode, bool>> answers;  // status, late
    if (c.async) {
      // Good means here that the request was sent. The outcome comes through the callback, twice
      // in this case: first the time out, then the late answer. The value returned for the late
      // one decides whether the subscription is kept.
      ASSERT_EQ(client.createSubscriptionAsync(fastSubscription(), nullptr, nullptr,
                                               [&](Client&, const CreateSubscriptionResponse& r, bool late) {
                                                 answers.emplace_back(r.responseHeader.serviceResult, late);
                                                 return c.keepLate;
                                               }),
                status::Good);
      // Two answers are awaited, with a limit of 10 s, well above the delay of the relay. The
      // expected pairs are BadTimeout, not late, and then Good, late.
      ASSERT_TRUE(iterateUntil(
          client, [&] { return answers.size() == 2; }, 10000));
      EXPECT_EQ(answers[0], std::make_pair(StatusCode(status::BadTimeout), false));
      EXPECT_EQ(answers[1], std::make_pair(StatusCode(status::Good), true));
    } else {
      EXPECT_EQ(client.createSubscription(fastSubscription(), nullptr, nullptr).responseHeader.serviceResult,
                status::BadTimeout);
      // The synchronous call has already returned its error, so no caller could own the late
      // subscription. The sign that the client dealt with it is a delete request on the wire.
      ASSERT_TRUE(iterateUntil(
          client, [&] { return wire.deleteRequests() > 0; }, 10000));
    }
    // One more short step lets the answer to a delete request come through before the record is
    // checked.
    client.runIterate(200);
    EXPECT_EQ(wire.requested(), 1);
    EXPECT_EQ(wire.mostLeft(), 1u);
    EXPECT_EQ(wire.left(), c.keepLate ? 1u : 0u);
    // The client's own list must agree with the wire: a kept subscription is known to it, a
    // deleted one is not.
    EXPECT_EQ(client.subscriptionIds().size(), c.keepLate ? 1u : 0u);
  }
}

// Creating many items may take longer than a keep-alive period: the time
// without answers counts from the first Publish request.
TEST_F(PlantServer, ASubscriptionIsNotInactiveBeforeItsFirstPublishRequest) {
  int inactive = 0;
  ClientConfig config = quietConfig();
  config.timeout = 1000;
  config.subscriptionInactivityCallback = [&](Client&, uint32_t) { ++inactive; };
  Client client(config);
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  CreateSubscriptionRequest req = fastSubscription();
  // A low count makes the keep-alive period short, so that the test can outlast it quickly.
  req.requestedMaxKeepAliveCount = 2;
  CreateSubscriptionResponse sub = client.createSubscription(req, nullptr, nullptr);
  ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
  // This is the silence after which a subscription would count as inactive. If the server grants
  // 100 ms and a count of 2, it is 100 * 2 + 1000 = 1200 ms, and the sleep below lasts 1700 ms.
  // The revised values are used because the server may change what was asked for.
  const double silentMs = sub.revisedPublishingInterval * sub.revisedMaxKeepAliveCount + config.timeout;
  std::this_thread::sleep_for(milliseconds(static_cast<int64_t>(silentMs) + 500));
  // The first step after the long pause is the critical one: counting from the creation, it would
  // report inactivity before an answer had a chance to arrive.
  client.runIterate(1000);
  EXPECT_EQ(inactive, 0);
  EXPECT_EQ(client.subscriptionIds().size(), 1u);
}

// Notification messages reported lost: subscription, first, last, why.
struct LostMessages {
  uint32_t subscriptionId;
  uint32_t first;
  uint32_t last;
  StatusCode why;
};

// Through a relay that drops the second Publish response with data (and,
// when told, the client's Republish requests), the Counter's values as the
// client delivers them, the messages it reports lost, and the log.
struct LosingRelay {
  std::atomic<int> publishResponses{0};
  // Zero stands for nothing dropped yet, and the tests wait for it to change. The relay's thread
  // writes it, hence atomic; `values` is a plain vector because the client fills it inside its own
  // calls.
  std::atomic<uint32_t> droppedValue{0};
  std::atomic<bool> dropRepublish{false};
  std::shared_ptr<std::string> log = std::make_shared<std::string>();
  std::vector<uint32_t> values;
  std::shared_ptr<std::vector<LostMessages>> lost = std::make_shared<std::vector<LostMessages>>();
  uint32_t subscriptionId = 0;
  // Must stay the last member. Its thread uses the members above as soon as it is built, and being
  // destroyed first it joins that thread while they still exist.
  test::ChunkRelay relay;

  explicit LosingRelay(int port)
      : relay(port, [this](test::ChunkRelay::Direction d, std::string& chunk) {
          // Requests to the server pass, except Republish ones while dropRepublish is set.
          if (d == test::ChunkRelay::Direction::ToServer)
            return !(dropRepublish && isRequest(chunk, RepublishRequest::kEncodingId));
          uint32_t value = 0;
          // The counter rises only for responses that carry a Counter value, so keep-alives do not
          // shift which one is dropped. The second is lost and the third passes, so one message is
          // missing between two that arrive.
          if (!counterOfPublishResponse(chunk, value) || ++publishResponses != 2) return true;
          droppedValue = value;
          return false;
        }) {}

  ClientConfig config() const {
    ClientConfig c;
    // The callbacks hold shared pointers of their own, so log and loss list live as long as a
    // client that uses this configuration.
    c.logger = [log = log](LogLevel, LogCategory, std::string_view m) {
      log->append(m);
      log->push_back('\n');
    };
    c.notificationsLostCallback = [lost = lost](Client&, uint32_t id, uint32_t first, uint32_t last, StatusCode why) {
      lost->push_back({id, first, last, why});
    };
    return c;
  }
  // A failed ASSERT returns to the test without stopping it; the test then fails, at the latest
  // when its wait for values runs out.
  void subscribe(Client& client) {
    CreateSubscriptionResponse sub = client.createSubscription(fastSubscription(), nullptr, nullptr);
    ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
    subscriptionId = sub.subscriptionId;
    MonitoredItemCreateRequest item = defaultMonitoredItemCreateRequest(plant("Counter"));
    item.requestedParameters.samplingInterval = 50;
    MonitoredItemCreateResult r = client.createDataChange(
        sub.subscriptionId, TimestampsToReturn::Both, item,
        [this](Client&, uint32_t, uint32_t, const DataValue& dv) {
          if (const uint32_t* v = dv.value.scalar<uint32_t>()) values.push_back(*v);
        },
        nullptr);
    ASSERT_EQ(r.statusCode, status::Good);
  }
  bool delivered(uint32_t value) const { return std::find(values.begin(), values.end(), value) != values.end(); }
};

TEST_F(PlantServer, ALostPublishResponseIsAskedForAgainAndDeliveredInOrder) {
  LosingRelay losing(server_->port());
  Client client(losing.config());
  ASSERT_EQ(client.connect(losing.relay.url()), status::Good);
  losing.subscribe(client);
  // The relay closes the gap in the chunk sequence, so the channel sees nothing wrong; the missing
  // number shows in the notification messages alone. Six values are awaited so that some come
  // after the repair.
  ASSERT_TRUE(iterateUntil(client, [&] { return losing.droppedValue != 0 && losing.values.size() >= 6; }));
  EXPECT_TRUE(losing.delivered(losing.droppedValue)) << losing.droppedValue << "\n" << *losing.log;
  EXPECT_TRUE(std::is_sorted(losing.values.begin(), losing.values.end()));
  // Sorted and without equal neighbours means strictly rising, so the message asked for again was
  // put in its place and not delivered twice.
  EXPECT_EQ(std::adjacent_find(losing.values.begin(), losing.values.end()), losing.values.end());
  EXPECT_NE(losing.log->find("asking for them again"), std::string::npos) << *losing.log;
  EXPECT_EQ(losing.log->find("lost"), std::string::npos) << *losing.log;
  EXPECT_TRUE(losing.lost->empty());
}

TEST_F(PlantServer, AMessageThatCannotBeHadIsLoggedAndTheLaterOnesStillArrive) {
  LosingRelay losing(server_->port());
  // Set before the client connects, so that not a single Republish request reaches the server.
  losing.dropRepublish = true;
  ClientConfig config = losing.config();
  config.timeout = 1000;  // the Republish waits this long
  Client client(config);
  ASSERT_EQ(client.connect(losing.relay.url()), status::Good);
  losing.subscribe(client);
  ASSERT_TRUE(iterateUntil(client, [&] {
    // Waiting for a value more than 3 above the dropped one shows that delivery went on past the
    // gap and did not stop at it. An empty list is ruled out first, since back() needs an element.
    return losing.droppedValue != 0 && !losing.values.empty() && losing.values.back() > losing.droppedValue + 3;
  }));
  EXPECT_FALSE(losing.delivered(losing.droppedValue));
  EXPECT_TRUE(std::is_sorted(losing.values.begin(), losing.values.end()));
  // The reason is the time out of the Republish request itself, as the relay swallowed it and no
  // answer came.
  EXPECT_NE(losing.log->find("lost: BadTimeout"), std::string::npos) << *losing.log;
  // Reported to the caller too, the one message with the reason.
  ASSERT_EQ(losing.lost->size(), 1u) << *losing.log;
  const LostMessages& lost = losing.lost->front();
  EXPECT_EQ(lost.subscriptionId, losing.subscriptionId);
  // The range includes both ends, so equal numbers mean exactly one message.
  EXPECT_EQ(lost.first, lost.last);
  EXPECT_EQ(lost.why, status::BadTimeout);
}

TEST_F(PlantServer, AsynchronousReadsCompleteInsideRunIterate) {
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server_->url()), status::Good);
  // Filled by the callback, which is handed a pointer to its own element; the array must therefore
  // stay in place until the reads are done.
  struct Result {
    uint32_t requestId = 0;
    StatusCode status;
    DataValue value;
    bool done = false;
  };
  Result results[3];
  const char* nodes[] = {"Int32", "String", "NoSuchNode"};
  uint32_t requestIds[3] = {};
  for (int i = 0; i < 3; ++i) {
    ReadValueId id;
    id.nodeId = plant(nodes[i]);
    // Good says that the request went out, even for the node that does not exist. What became of
    // the read is told to the callback.
    ASSERT_EQ(client.readAsync(
                  id, TimestampsToReturn::Neither,
                  [r = &results[i]](Client&, uint32_t reqId, StatusCode st, const DataValue& dv) {
                    *r = {reqId, st, dv, true};
                  },
                  &requestIds[i]),
              status::Good);
    EXPECT_NE(requestIds[i], 0u);
  }
  EXPECT_FALSE(results[0].done);  // nothing happens outside the client's calls
  ASSERT_TRUE(iterateUntil(client, [&] { return results[0].done && results[1].done && results[2].done; }));
  // The id given out when sending must come back with the answer: this is how a caller matches
  // answers that may arrive in another order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i].requestId, requestIds[i]);
  EXPECT_EQ(results[0].status, status::Good);
  EXPECT_EQ(results[0].value.value, Variant(int32_t{-7}));
  // The request asked for neither timestamp, so none may be present.
  EXPECT_FALSE(results[0].value.hasSourceTimestamp);
  EXPECT_EQ(results[1].value.value, Variant(std::string("Температура воды")));
  // Two levels of status: the service itself succeeded, while the unknown node is reported in the
  // status of its value, which then holds no data.
  EXPECT_EQ(results[2].status, status::Good);
  EXPECT_TRUE(results[2].value.hasStatus);
  EXPECT_EQ(results[2].value.status, status::BadNodeIdUnknown);
  EXPECT_FALSE(results[2].value.hasValue);
}

// A session without a request or Publish outstanding gets no answer: a step
// does not wait out its time then, yet still waits for an answer on its way
// and takes in a close.
TEST(IdleServer, AStepWaitsOnlyWhileAnAnswerIsOutstanding) {
  // A server of its own, without the fixture, because the test stops it at the end.
  TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server.url()), status::Good);
  const auto start = steady_clock::now();
  // With nothing outstanding, three steps that waited out their time would take three seconds. The
  // limit of one second for the three together tells the cases apart and leaves room for a slow
  // machine.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.runIterate(1000), status::Good);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000)) << "three steps, each allowed a second";

  bool answered = false;
  ReadValueId id;
  id.nodeId = plant("Int32");
  ASSERT_EQ(client.readAsync(
                id, TimestampsToReturn::Neither,
                [&](Client&, uint32_t, StatusCode, const DataValue&) { answered = true; }, nullptr),
            status::Good);
  // One step with a long limit must be enough: with a read outstanding it has to wait for the
  // answer and not return early as above.
  client.runIterate(5000);
  EXPECT_TRUE(answered);

  server.stop();
  // Even an idle client must notice the closed connection in its steps, or it would show an active
  // session for ever.
  EXPECT_TRUE(iterateUntil(client, [&] { return client.state().sessionState != SessionState::Activated; }));
}

TEST_F(PlantServer, UserNameLoginIsRefusedOnAnUnencryptedChannel) {
  Client client(quietConfig());
  // The server would accept this login, as it was started with an option for it and with this very
  // user. The refusal therefore comes from the client.
  EXPECT_EQ(client.connectUsername(server_->url(), "user", "secret"), status::BadSecurityModeInsufficient);
  EXPECT_EQ(client.state().sessionState, SessionState::Closed);
}

TEST(ClientWithoutServer, ConnectFailsWithAStatusAndReportsIt) {
  // The port was free a moment ago and no server is started on it, so the connection is refused at
  // once and no time out is needed.
  const int port = test::freeLocalPort();
  StatusCode reported;
  ClientConfig config = quietConfig();
  config.stateCallback = [&](Client&, SecureChannelState, SessionState, StatusCode st) { reported = st; };
  Client client(config);
  const StatusCode s = client.connect("opc.tcp://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(s, status::BadConnectionRejected);
  // The state callback must be given the same status that connect() returns, for callers that
  // watch just one of the two.
  EXPECT_EQ(reported, s);
  EXPECT_EQ(client.connect("http://127.0.0.1:1"), status::BadTcpEndpointUrlInvalid);
  // The failure stays: a step on a client that is not connected returns the status of the last
  // attempt, here the URL with the wrong scheme, which has replaced the refused connection.
  EXPECT_EQ(client.runIterate(0), status::BadTcpEndpointUrlInvalid);
  Variant v;
  // A service call without a connection has a status of its own, whatever the reason for the
  // failed connect.
  EXPECT_EQ(client.readValueAttribute(plant("Int32"), v), status::BadNotConnected);
}

TEST(ChunkingServer, LargeRequestsAndResponsesTravelInManyChunks) {
  TestServer server({"--buffer-size", "8192"});
  ASSERT_TRUE(server.start()) << server.error();
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server.url()), status::Good);

  // A request of some 20 KB (500 items) and a response of more than one chunk.
  ReadRequest req;
  for (int i = 0; i < 250; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Plant.Wide.Item%03d", i);
    ReadValueId id;
    id.nodeId = NodeId::makeString(1, name);
    req.nodesToRead.push_back(id);
    // Each node is put in twice, so result i belongs to item i / 2: results 6 and 7 both hold 3. A
    // chunk lost or put together in the wrong order would shift the values. Adding a vector's own
    // last element is allowed by the standard, even if the vector grows.
    req.nodesToRead.push_back(req.nodesToRead.back());
  }
  req.timestampsToReturn = TimestampsToReturn::Both;
  ReadResponse resp = client.read(req);
  ASSERT_EQ(resp.responseHeader.serviceResult, status::Good);
  ASSERT_EQ(resp.results.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(resp.results[i].value, Variant(int32_t{i / 2})) << i;

  // Browse responses of some 30 KB.
  BrowseDescription d;
  d.nodeId = NodeId::makeString(1, "Plant.Wide");
  std::vector<ReferenceDescription> refs;
  ASSERT_EQ(client.browseAll(d, refs), status::Good);
  // No reference type is set here, so references other than those to the 250 items may be in the
  // list; hence at least and not exactly.
  EXPECT_GE(refs.size(), 250u);
}

// Many monitored items in one call, against servers that take fewer per
// request: by their operation limit, their message size, or the chunks they
// take for one message.
TEST(LimitedServer, ManyMonitoredItemsAreCreatedWithinTheServersLimits) {
  // The limits work at different levels: the first is a count of items, the second a size in
  // bytes, and the third allows 2 chunks of 8192 bytes, or 16384 bytes for a message.
  const std::vector<std::vector<std::string>> limits = {{"--max-monitored-items-per-call", "100"},
                                                        {"--max-message-size", "24000"},
                                                        {"--buffer-size", "8192", "--max-chunk-count", "2"}};
  for (const std::vector<std::string>& limit : limits) {
    SCOPED_TRACE(limit[0]);
    std::vector<std::string> args = {"--bench-items", "600", "--bench-rate", "100"};
    args.insert(args.end(), limit.begin(), limit.end());
    TestServer server(args);
    ASSERT_TRUE(server.start()) << server.error();
    Client client(quietConfig());
    ASSERT_EQ(client.connect(server.url()), status::Good);
    CreateSubscriptionResponse sub = client.createSubscription(fastSubscription(), nullptr, nullptr);
    ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);

    // 600 items and one unknown node between them: every result stays at
    // its item's place.
    constexpr intptr_t kItems = 601, kUnknown = 300;
    std::map<intptr_t, int> changes;
    std::vector<DataChangeItem> items(kItems);
    for (intptr_t i = 0; i < kItems; ++i) {
      // Places after the unknown node are shifted by one to use the 600 bench items without a
      // hole: place 299 is Bench.299, place 301 is Bench.300 and place 600 is Bench.599.
      const intptr_t bench = i < kUnknown ? i : i - 1;
      items[i].request =
          defaultMonitoredItemCreateRequest(i == kUnknown ? NodeId::makeString(1, "Bench.Missing")
                                                          : NodeId::makeString(1, "Bench." + std::to_string(bench)));
      // The tag is the place in the list and not the bench number, so the map can be compared with
      // the results by index.
      items[i].onChange = [&, tag = i](Client&, uint32_t, uint32_t, const DataValue&) { ++changes[tag]; };
    }
    CreateMonitoredItemsResponse created =
        client.createDataChanges(sub.subscriptionId, TimestampsToReturn::Both, items);
    ASSERT_EQ(created.responseHeader.serviceResult, status::Good);
    ASSERT_EQ(created.results.size(), size_t(kItems));
    std::set<uint32_t> ids;
    for (intptr_t i = 0; i < kItems; ++i) {
      if (i == kUnknown) {
        // One bad item fails alone: its request and the ones after it still succeed, and the error
        // keeps place 300 even if the call was split in several requests.
        EXPECT_EQ(created.results[i].statusCode, status::BadNodeIdUnknown);
        continue;
      }
      EXPECT_EQ(created.results[i].statusCode, status::Good) << i;
      // A set drops duplicates, so its size proves that the 600 items got different ids across the
      // split requests.
      ids.insert(created.results[i].monitoredItemId);
    }
    EXPECT_EQ(ids.size(), size_t(kItems - 1));
    ASSERT_TRUE(iterateUntil(client, [&] { return changes.size() == size_t(kItems - 1); })) << changes.size();
    // The unknown node must not have reported a change; count() is used because operator[] would
    // add the entry.
    EXPECT_EQ(changes.count(kUnknown), 0u);
  }
}

TEST(SmallMessageServer, AWideNodeIsBrowsedInPagesThatFitTheServersMessageSize) {
  // 3000 references take some 200 KB, more than the server may send at once.
  TestServer server({"--wide-items", "3000", "--max-message-size", "131072"});
  ASSERT_TRUE(server.start()) << server.error();
  Client client(quietConfig());
  ASSERT_EQ(client.connect(server.url()), status::Good);
  BrowseDescription d;
  d.nodeId = plant("Wide");
  d.referenceTypeId = NodeId::makeNumeric(0, ns0::HierarchicalReferences);
  d.includeSubtypes = true;
  std::vector<ReferenceDescription> refs;
  ASSERT_EQ(client.browseAll(d, refs), status::Good);
  std::set<std::string> names;
  // Counting distinct names shows that no page was lost, even if a reference came twice.
  for (const auto& r : refs) names.insert(r.browseName.name);
  EXPECT_EQ(names.size(), 3000u);
  EXPECT_TRUE(names.count("Item2999"));
  // The channel must survive: the list is to come from smaller pages, not from a new connection
  // after an answer that was too large.
  EXPECT_EQ(client.state().channelState, SecureChannelState::Open);
}

TEST(RestartingServer, StopGivesCallbacksAndConnectBringsTheSubscriptionBack) {
  TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  // Kept for the restart, so that the server comes back at the same address.
  const int port = server.port();

  int activations = 0, deletes = 0, inactivity = 0, changes = 0;
  SessionState lastSession = SessionState::Closed;
  StatusCode lastStatus;
  ClientConfig config = quietConfig();
  config.subscriptionInactivityCallback = [&](Client&, uint32_t) { ++inactivity; };
  // As the service does: a subscription on every activation.
  config.stateCallback = [&](Client& c, SecureChannelState, SessionState se, StatusCode st) {
    lastSession = se;
    lastStatus = st;
    // The callback hears of every state change, so the subscription is made on activation alone;
    // otherwise it would be tried while connecting and after the close as well.
    if (se != SessionState::Activated) return;
    ++activations;
    CreateSubscriptionRequest req = fastSubscription();
    // Services are called here from inside the state callback, while connect() is still running,
    // so the client has to allow calls on itself at this point.
    auto sub = c.createSubscription(req, nullptr, [&](Client&, uint32_t) { ++deletes; });
    ASSERT_EQ(sub.responseHeader.serviceResult, status::Good);
    auto r = c.createDataChange(
        sub.subscriptionId, TimestampsToReturn::Both, defaultMonitoredItemCreateRequest(plant("Counter")),
        [&](Client&, uint32_t, uint32_t, const DataValue&) { ++changes; }, nullptr);
    ASSERT_EQ(r.statusCode, status::Good);
  };
  Client client(config);
  ASSERT_EQ(client.connect(server.url()), status::Good);
  // Read right after connect(): the callback has run by then, and the one activation made one
  // subscription.
  EXPECT_EQ(activations, 1);
  ASSERT_TRUE(iterateUntil(client, [&] { return changes >= 3; }));

  server.stop();
  // The client learns of the stop in its own steps, so it has to be run until the callback has
  // told it of the closed session.
  ASSERT_TRUE(iterateUntil(client, [&] { return lastSession == SessionState::Closed; }));
  EXPECT_TRUE(lastStatus.isBad()) << lastStatus.name();
  // The subscription goes with the connection; a stop slower than a
  // keep-alive period (a loaded machine) may report inactivity first.
  EXPECT_EQ(deletes, 1);
  EXPECT_LE(inactivity, 1);
  EXPECT_TRUE(client.subscriptionIds().empty());
  // Without a connection a step must not report Good, or a caller's loop would not see that it has
  // to connect again.
  EXPECT_NE(client.runIterate(0), status::Good);

  ASSERT_TRUE(server.start(port)) << server.error();
  ASSERT_EQ(client.connect(server.url()), status::Good);
  EXPECT_EQ(activations, 2);
  // Exactly one: the new activation made its own subscription, and the one from before the stop
  // did not come back beside it.
  EXPECT_EQ(client.subscriptionIds().size(), 1u);
  // Counting starts again from zero, so that values from before the stop cannot satisfy the wait.
  changes = 0;
  ASSERT_TRUE(iterateUntil(client, [&] { return changes >= 3; }));
}

}  // namespace
}  // namespace qiro::opcua
