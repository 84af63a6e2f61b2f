// The reader of a layer's OPC configuration: the document, merges of servers
// and tags, the drop rules, passwords and stable record addresses.
#include <gtest/gtest.h>

#include <optional>

#include "common/config/PasswordScramble.h"
#include "common/doc/ConfigReader.h"
#include "common/layercfg/tests/FakeLayer.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/text/Text.h"
#include "service/model/LayerOpcConfig.h"
#include "service/model/tests/ModelTestSupport.h"

namespace qiro::service {
namespace {

using test::Lines;
using test::RecordingPeriodRule;

// Builds one server element whose only connection value is the ProgID. The tags come as plain
// pointers, mostly from c_str() of a temporary; those live until the end of the full expression,
// so the call must stand in the same expression as the tag helpers.
std::string DaServer(std::initializer_list<const char*> tags, const char* progId = "Sim.Server.1") {
  std::string s =
      "<OPCDAServer>\r\n<ConnectionParams>\r\nProgID: " + std::string(progId) + "\r\n</ConnectionParams>\r\n";
  // DaTag and ArrayTag end without a line break, so it is added here; a closing tag must not share
  // its line with the next element.
  for (const char* tag : tags) s += std::string(tag) + "\r\n";
  return s + "</OPCDAServer>\r\n";
}

// `params` is put behind the ServerUrl inside ConnectionParams and gets no line end added, so each
// of its lines must bring its own.
std::string UaServer(const char* url, std::initializer_list<const char*> tags, const char* params = "") {
  std::string s = "<OPCUAServer>\r\n<ConnectionParams>\r\nServerUrl: " + std::string(url) + "\r\n" + params +
                  "</ConnectionParams>\r\n";
  for (const char* tag : tags) s += std::string(tag) + "\r\n";
  return s + "</OPCUAServer>\r\n";
}

// A DA tag with a complete binding; `extra` lines go inside the element.
std::string DaTag(const char* name, const char* extra = "", int tagId = 1, int qiroId = 7) {
  // `extra` follows the fixed lines, and its lines need their own line ends. `tagId` is the number
  // in the document (TagId), not the run-time TagID, which stays -1 until a tag is registered.
  return "<OPCDATag>\r\nName: " + std::string(name) + "\r\nTagId: " + std::to_string(tagId) +
         "\r\nQiroID: " + std::to_string(qiroId) + "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\n" + extra +
         "</OPCDATag>";
}

// `identity` holds the lines that form the tag's key: namespaceIndex, identifierType and the
// identifier. TagId is fixed at 1, which is why the dropped UA tags further down are reported as
// "TagId: 1".
std::string UaTag(const char* identity, const char* extra = "", int qiroId = 7) {
  return "<OPCUATag>\r\n" + std::string(identity) + "TagId: 1\r\nQiroID: " + std::to_string(qiroId) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\n" + extra + "</OPCUATag>";
}

// Reads documents given as text into one server list. The list is kept between reads, so several
// reads in one test act like the layers of one service run and show what merges and what stays
// apart.
class ReaderTest : public ::testing::Test {
 protected:
  // Reads a document for the layer with this LayerID.
  bool Read(const std::string& body, int32_t layerId = 1) {
    LayerRecord& layer = LayerWithId(layerId);
    ConfigNodePtr document = MakeConfigTree();
    LoadConfigTree(document.get(), kConfigUtf8, body.data(), uint32_t(body.size()));
    return ReadLayerOpcDocument(servers, layer, *document, periods);
  }
  // The parameter hides the member of the same name: here `servers` is the text of the server
  // elements, not the list they are read into.
  bool ReadInRoot(const std::string& servers, int32_t layerId = 1) {
    return Read("<QiroOPC>\r\n" + servers + "</QiroOPC>\r\n", layerId);
  }
  // Finds the layer or appends it. Appending may move the vector's elements, so a returned
  // reference holds only until a later call adds another layer.
  LayerRecord& LayerWithId(int32_t id) {
    for (LayerRecord& l : layers)
      if (l.LayerID == id) return l;
    layers.emplace_back();
    layers.back().LayerID = id;
    return layers.back();
  }
  // The record at `server` as its kind (a test failure when it is the other).
  const DaServerRecord& Da(size_t server) { return Kind(servers.at(server)->AsDa()); }
  const UaServerRecord& Ua(size_t server) { return Kind(servers.at(server)->AsUa()); }
  // Throws instead of using an ASSERT, which cannot leave a function that returns a value. The
  // exception ends the test as failed before a null record is dereferenced.
  template <class Record>
  static const Record& Kind(const Record* record) {
    if (!record) throw std::logic_error("a record of the other kind");
    return *record;
  }
  // Null both for a server index past the end and for an unknown key. The search uses find, since
  // operator[] would add an empty tag to the map under test.
  const TagConfig* Tag(size_t server, const std::u16string& key) {
    if (server >= servers.size()) return nullptr;
    auto it = servers[server]->tags.find(key);
    return it == servers[server]->tags.end() ? nullptr : &it->second;
  }

  std::vector<LayerRecord> layers;
  ServerList servers;
  RecordingPeriodRule periods{5000};
};

// ---- the document --------------------------------------------------------------

class ReaderDocumentTest : public com::testing::LiveCountTest {
 protected:
  // The base is set up before the fake layer is made and torn down after it is released, so the
  // fake's whole life lies between the two base calls.
  void SetUp() override {
    LiveCountTest::SetUp();
    fake = com::Make<qiro::testing::FakeLayer>();
    layer.LayerID = 1;
    layer.layer = fake;
  }
  // The fixture and the layer record each hold a reference to the fake. Both have to be reset
  // before the base's TearDown, or the fake would still be alive when that runs.
  void TearDown() override {
    layer.layer.Reset();
    fake.Reset();
    servers.clear();
    LiveCountTest::TearDown();
  }
  bool Load() { return LoadLayerOpcConfig(servers, layer, periods); }

  com::ComPtr<qiro::testing::FakeLayer> fake;
  LayerRecord layer;
  ServerList servers;
  RecordingPeriodRule periods;
};

// A document counts as read when it has a QiroOPC element, even one without servers: that load
// returns true and adds no record.
TEST_F(ReaderDocumentTest, ItemsThatConfigureNothing) {
  EXPECT_FALSE(Load()) << "no item";
  fake->items[u"_qv.opc"] = "";
  EXPECT_FALSE(Load()) << "empty item";
  fake->items[u"_qv.opc"] = Lines({"<Other>", "</Other>"});
  EXPECT_FALSE(Load()) << "no QiroOPC";
  fake->items[u"_qv.opc"] = Lines({"<QiroOPC>", "</QiroOPC>"});
  EXPECT_TRUE(Load());
  // The item set next is a complete configuration with one valid tag, so only the failing read can
  // make this load return false.
  fake->readResult = E_FAIL;
  fake->items[u"_qv.opc"] = Lines({"<QiroOPC>"}) + DaServer({DaTag("A").c_str()}) + Lines({"</QiroOPC>"});
  EXPECT_FALSE(Load()) << "a failing read";
  EXPECT_TRUE(servers.empty());
  EXPECT_TRUE(periods.calls.empty());

  // A record whose layer was never opened has no object to read the item from; the load returns
  // false.
  LayerRecord closed;
  EXPECT_FALSE(LoadLayerOpcConfig(servers, closed, periods));
}

// An item that is not read as a configuration: one line names the layer
// and the reason, and nothing of it is configured. An absent item reads as
// an empty one: a layer without OPC configuration has no values to write.
TEST_F(ReaderDocumentTest, AnItemThatIsNotReadIsLoggedWithTheReason) {
  layer.path = u"/site/plant.qlayer";
  std::string deep;
  // Runs from 0 through 256 and so opens 257 elements; with the QiroOPC element put before them in
  // the case, the nesting is 258 deep. The loop for `deepest` opens 255, which makes exactly 256
  // with its root. Neither text closes its elements, and as `deepest` is still read, only the
  // depth can be the reason for refusing the other.
  for (int depth = 0; depth <= kConfigMaxDepth; ++depth) deep += "<E>\r\n";
  std::string deepest = Lines({"<QiroOPC>"});  // 256 levels are read
  for (int depth = 1; depth < kConfigMaxDepth; ++depth) deepest += "<E>\r\n";
  const std::string daServer = DaServer({DaTag("A").c_str()});
  // The length is given because the text contains 0 bytes, at the first of which a plain literal
  // would end. It is 2 bytes of mark and 11 characters of 2 bytes, 24 in all. Adding one byte
  // gives an odd 25; leaving out the mark and taking 21 of the remaining 22 bytes gives the odd
  // case without mark.
  const std::string utf16("\xFF\xFE<\0Q\0i\0r\0o\0O\0P\0C\0>\0\r\0\n\0", 24);
  struct Case {
    const char* what;
    std::optional<std::string> item;  // none: absent
    std::u16string reason;            // empty: read, no line
  } cases[] = {
      {"absent", std::nullopt, u"empty"},
      {"empty", "", u"empty"},
      {"UTF-16", utf16, u""},
      {"UTF-16 of an odd length", utf16 + "\n", u"UTF-16 text of an odd number of bytes"},
      {"UTF-16 without mark, odd length", utf16.substr(2, 21), u"UTF-16 text of an odd number of bytes"},
      {"nested 256 deep", deepest, u""},
      {"nested too deep", Lines({"<QiroOPC>"}) + deep, u"elements nested deeper than 256"},
      {"a 0 byte", Lines({"<QiroOPC>"}) + std::string(1, '\0') + daServer + Lines({"</QiroOPC>"}), u"not text"},
      {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), u"not text"},
      {"UTF-8 and its stored terminator", Lines({"<QiroOPC>", "</QiroOPC>"}) + '\0', u""},
      {"UTF-16 and its stored terminator", utf16 + std::string(4, '\0'), u""},
      {"no root", Lines({"<Other>", "</Other>"}), u"no \"QiroOPC\" element"},
      {"too large", std::string((64u << 20) + 1, ' '), u"larger than 67108864 bytes"},
  };
  // Not const, because the item is moved into the fake: the largest one has 67108865 bytes, one
  // more than the limit, and is not copied again.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.item)
      fake->items.erase(u"_qv.opc");
    else
      fake->items[u"_qv.opc"] = std::move(*c.item);
    test::CapturedLog log;
    // An empty reason stands for two expectations: the load returns true and the log stays empty.
    EXPECT_EQ(LoadLayerOpcConfig(servers, layer, periods, log.Sink()), c.reason.empty());
    if (c.reason.empty()) {
      EXPECT_TRUE(log.lines.empty());
      continue;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, u"105: \"/site/plant.qlayer\": LayerID: 1: \"_qv.opc\" not read: " + c.reason);
    // The case with a 0 byte holds a complete DA server behind that byte, so this also shows that
    // a refused item is not configured in part.
    EXPECT_TRUE(servers.empty());
  }
  fake->items.clear();

  fake->readResult = E_FAIL;  // the layer fails
  test::CapturedLog log;
  EXPECT_FALSE(LoadLayerOpcConfig(servers, layer, periods, log.Sink()));
  ASSERT_EQ(log.lines.size(), 1u);
  // rfind with position 0 tests for a prefix. The text after it, the reason of the failed read, is
  // left open.
  EXPECT_EQ(log.lines[0].first.rfind(u"105: \"/site/plant.qlayer\": LayerID: 1: \"_qv.opc\" not read: ", 0), 0u);
}

// The item starts with a UTF-8 byte order mark and holds two QiroOPC elements, the first with two
// OPCHistory elements and a server of a kind that gets no record.
TEST_F(ReaderDocumentTest, ReadsTheFirstRootOnlyAndTheLastHistory) {
  fake->items[u"_qv.opc"] =
      "\xEF\xBB\xBF" +
      Lines({"<QiroOPC>", "<OPCHistory>", "WriteHistory: 1", "BaseID: 2", "QueryName: Early", "</OPCHistory>"}) +
      DaServer({DaTag("First").c_str()}) +
      Lines({"<OPCRESTServer>", "<ConnectionParams>", "ServerUrl: https://rest", "</ConnectionParams>",
             "</OPCRESTServer>", "<OPCHistory>", "WriteHistory: 1", "BaseID: 3", "QueryName: History",
             "FieldQiroID: Sys", "FieldTagID: Tag", "FieldTagReal: Real", "FieldTagString: Text",
             "FieldTagTimeStamp: Time", "FieldTagQuality: Quality", "FieldTagInfo: Info", "</OPCHistory>", "</QiroOPC>",
             "<QiroOPC>"}) +
      DaServer({DaTag("Second").c_str()}) + Lines({"</QiroOPC>"});
  ASSERT_TRUE(Load());
  // One record: neither the OPCRESTServer element nor the DA server of the second QiroOPC adds
  // any.
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]->tags.count(u"First"), 1u);
  const HistorySettings& h = layer.history;
  EXPECT_EQ(h.WriteHistory, 1);
  // 3 comes from the second OPCHistory; the first one gave 2 and the query name "Early".
  EXPECT_EQ(h.BaseID, 3);
  EXPECT_EQ(h.QueryName, u"History");
  EXPECT_EQ(h.FieldQiroID, u"Sys");
  EXPECT_EQ(h.FieldTagID, u"Tag");
  EXPECT_EQ(h.FieldTagReal, u"Real");
  EXPECT_EQ(h.FieldTagString, u"Text");
  EXPECT_EQ(h.FieldTagTimeStamp, u"Time");
  EXPECT_EQ(h.FieldTagQuality, u"Quality");
  EXPECT_EQ(h.FieldTagInfo, u"Info");
}

// ---- records and merges --------------------------------------------------------

TEST_F(ReaderTest, DaServersAreRecordsOfTheirOwn) {
  ASSERT_TRUE(ReadInRoot(DaServer({DaTag("A").c_str()}, "One.Server") + DaServer({DaTag("A").c_str()}, "Two.Server")));
  ASSERT_TRUE(ReadInRoot(DaServer({DaTag("A").c_str()}, "One.Server"), 2));
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0]->OPCID, 1);
  EXPECT_EQ(servers[1]->OPCID, 2);
  EXPECT_EQ(servers[2]->OPCID, 3);
  EXPECT_EQ(Da(0).ProgID, u"One.Server");
  EXPECT_EQ(Da(1).ProgID, u"Two.Server");
  EXPECT_EQ(servers[0]->type, kServerDa);
}

TEST_F(ReaderTest, DaConnectionValues) {
  // The element has two ConnectionParams. The ProgID is expected from the second, so a later block
  // replaces the value of an earlier one.
  ASSERT_TRUE(ReadInRoot(
      Lines({"<OPCDAServer>", "<ConnectionParams>", "ProgID: Old", "</ConnectionParams>", "<ConnectionParams>",
             "ProgID: Sim.Server.1", "Remote: 1", "Host: plant-7", "Domain: WORKS", "UserName: op", "Password: secret",
             "OPCDADEVICE: 1", "Authentication: 1", "</ConnectionParams>"}) +
      DaTag("A") + Lines({"", "</OPCDAServer>"})));
  ASSERT_EQ(servers.size(), 1u);
  const DaServerRecord& r = Da(0);
  EXPECT_EQ(r.ProgID, u"Sim.Server.1");
  EXPECT_TRUE(r.Remote);
  EXPECT_EQ(r.Host, u"plant-7");
  EXPECT_EQ(r.Domain, u"WORKS");
  EXPECT_EQ(r.UserName, u"op");
  // Written without scrambling in the document, and taken as it stands.
  EXPECT_EQ(r.Password, u"secret");
  EXPECT_EQ(r.OPCDADEVICE, 1);
  // Reading the configuration does not connect, so the slot keeps its default.
  EXPECT_EQ(r.daServerSlot, -1);
}

TEST_F(ReaderTest, UaServersMergeByUrlIgnoringCase) {
  // Scrambled here so that the expected plain text below also proves that the reader unscrambles a
  // UA password.
  const std::string scrambled = "Password: " + text::Utf16ToUtf8(ScramblePassword(u"first pass")) + "\r\n";
  ASSERT_TRUE(ReadInRoot(UaServer(
      "opc.tcp://Plant:4840", {UaTag("namespaceIndex: 2\r\nidentifierType: 0\r\nidentifierNumeric: 1001\r\n").c_str()},
      ("Authentication: 1\r\nUserName: first\r\nEncrypt: 1\r\nCertificate: c.der\r\n"
       "PrivateKey: k.pem\r\n" +
       scrambled)
          .c_str())));
  ASSERT_TRUE(
      ReadInRoot(UaServer("OPC.TCP://plant:4840",
                          {UaTag("namespaceIndex: 3\r\nidentifierType: 3\r\nidentifierString: Line1.Pump\r\n").c_str()},
                          "Authentication: 0\r\nUserName: second\r\nPassword: other\r\n"),
                 2));
  // The two URLs differ only in case and give one record. It keeps the spelling and the connection
  // values of the layer read first; the second layer adds its tag, but its user, password and
  // Authentication: 0 are ignored.
  ASSERT_EQ(servers.size(), 1u);
  const UaServerRecord& r = Ua(0);
  EXPECT_EQ(r.OPCID, 1);
  EXPECT_EQ(r.type, kServerUa);
  EXPECT_EQ(r.ServerUrl, "opc.tcp://Plant:4840");
  EXPECT_TRUE(r.uaAuthentication);
  EXPECT_EQ(r.uaUserName, u"first");
  EXPECT_EQ(r.uaPassword, u"first pass");
  EXPECT_TRUE(r.Encrypt);
  EXPECT_EQ(r.Certificate, u"c.der");
  EXPECT_EQ(r.PrivateKey, u"k.pem");
  // The key is identifierType, namespaceIndex and identifier, joined by colons: type 0 in
  // namespace 2 with number 1001 gives "0:2:1001".
  ASSERT_NE(Tag(0, u"0:2:1001"), nullptr);
  ASSERT_NE(Tag(0, u"3:3:Line1.Pump"), nullptr);
  // A binding carries the LayerID of the layer that named it, although the record was made by
  // layer 1.
  EXPECT_EQ(Tag(0, u"3:3:Line1.Pump")->bindings[0].LayerID, 2);
  EXPECT_EQ(Tag(0, u"0:2:1001")->kind, kTagKindUa);
}

TEST_F(ReaderTest, TheSameKeyInTwoLayersIsOneTagWithTwoBindings) {
  // The two reads of the DA server give two records, each with its own Pump.Speed, so the shared
  // tag has to be shown on a UA server, which becomes the third record, index 2.
  ASSERT_TRUE(ReadInRoot(DaServer({DaTag("Pump.Speed", "RefreshRate: 500\r\nSubscriptionType: 1\r\n").c_str()})));
  ASSERT_TRUE(ReadInRoot(DaServer({DaTag("Pump.Speed", "RefreshRate: 250\r\nSubscriptionType: 2\r\n").c_str()}), 2));
  // DA servers are records of their own: merge two layers into one UA server.
  ASSERT_TRUE(ReadInRoot(UaServer(
      "opc.tcp://x",
      {UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 5\r\n", "RefreshRate: 300\r\n").c_str()})));
  ASSERT_TRUE(ReadInRoot(
      UaServer("opc.tcp://x",
               {UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 5\r\n", "RefreshRate: 100\r\n")
                    .c_str()}),
      2));
  ASSERT_EQ(servers.size(), 3u);
  const TagConfig* tag = Tag(2, u"0:1:5");
  ASSERT_NE(tag, nullptr);
  // The rate of the first layer stays. The 100 of the second is dropped, although it is faster,
  // and only its binding is taken over.
  EXPECT_EQ(tag->RefreshRate, 300);
  ASSERT_EQ(tag->bindings.size(), 2u);
  EXPECT_EQ(tag->bindings[0].LayerID, 1);
  EXPECT_EQ(tag->bindings[1].LayerID, 2);
  EXPECT_EQ(Tag(0, u"Pump.Speed")->SubscriptionType, 1);
}

TEST_F(ReaderTest, ARepeatedBindingIsAddedOnce) {
  // Four tags named A in one server. The second differs from the first only in RefreshRate and the
  // third only in FieldNameDT, neither of which is compared; the fourth has QiroID 8 and is the
  // only one to add a binding.
  ASSERT_TRUE(ReadInRoot(DaServer({DaTag("A").c_str(), DaTag("A", "RefreshRate: 50\r\n").c_str(),
                                   DaTag("A", "FieldNameDT: Other\r\n").c_str(), DaTag("A", "", 1, 8).c_str()})));
  const TagConfig* tag = Tag(0, u"A");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->bindings.size(), 2u) << "equal keys of a binding: LayerID, QiroID, BaseID, QueryIndex, FieldName";
  EXPECT_EQ(tag->bindings[1].QiroID, 8);
  // The first tag names no rate and so has the default. The 50 of the second does not replace it.
  EXPECT_EQ(tag->RefreshRate, 1000);
}

TEST_F(ReaderTest, AddBindingComparesFieldNamesExactly) {
  TagConfig tag;
  LayerBinding b;
  b.FieldName = u"Value";
  EXPECT_TRUE(tag.AddBinding(b));
  EXPECT_FALSE(tag.AddBinding(b));
  // A field name that differs only in case makes a new binding, and so does the changed QueryIndex
  // below, which leaves the tag with three.
  b.FieldName = u"value";
  EXPECT_TRUE(tag.AddBinding(b));
  b.QueryIndex = 1;
  EXPECT_TRUE(tag.AddBinding(b));
}

// Each pair is an ElemIndex and a QiroID. The elements carry a RefreshRate of 7 that differs from
// the array's, so a test can see which of the two is used.
std::string ArrayTag(const char* name, std::initializer_list<std::pair<int, int>> elems, const char* rate = "1000") {
  std::string s = "<OPCDAArrayTag>\r\nName: " + std::string(name) + "\r\nTagId: 3\r\nRefreshRate: " + rate + "\r\n";
  for (auto [index, qiroId] : elems)
    s += "<OPCDAArrayElem>\r\nElemIndex: " + std::to_string(index) + "\r\nQiroID: " + std::to_string(qiroId) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Level\r\nRefreshRate: 7\r\n</OPCDAArrayElem>\r\n";
  return s + "</OPCDAArrayTag>";
}

TEST_F(ReaderTest, ArrayTagsWithTheSameNameMergeTheirElements) {
  // The first array brings elements 0 and 1. The second adds QiroID 21 to element 1 and appends
  // element 2 with QiroID 22. The third repeats exactly that binding and changes nothing, which
  // leaves three elements.
  ASSERT_TRUE(ReadInRoot(
      DaServer({ArrayTag("Levels", {{0, 10}, {1, 11}}, "500").c_str(),
                ArrayTag("Levels", {{1, 21}, {2, 22}}, "100").c_str(), ArrayTag("Levels", {{2, 22}}).c_str()})));
  const TagConfig& merged = servers[0]->tags.at(u"Levels");
  EXPECT_TRUE(merged.isArray);
  EXPECT_EQ(merged.RefreshRate, 500);
  ASSERT_EQ(merged.elements.size(), 3u);
  EXPECT_EQ(merged.elements[0].bindings.size(), 1u);
  ASSERT_EQ(merged.elements[1].bindings.size(), 2u);
  EXPECT_EQ(merged.elements[1].bindings[1].QiroID, 21);
  const TagConfig& appended = merged.elements[2];
  EXPECT_EQ(appended.ElemIndex, 2);
  EXPECT_EQ(appended.kind, kTagKindDaElem);
  EXPECT_EQ(appended.RefreshRate, 500) << "read as the first array is read";
  EXPECT_EQ(appended.TagId, 3);
  EXPECT_EQ(appended.bindings.size(), 1u) << "the repeated element adds no binding";
  // Elements read as their array does, not by their own attributes.
  EXPECT_EQ(merged.elements[0].RefreshRate, 500);
}

TEST_F(ReaderTest, AnElementAppendedAfterRegistrationTakesTheArraysTagId) {
  // Sets the TagIDs by hand, as RegisterTag would. RegisterTag returns at once for a tag that
  // already has a TagID, so it would not number an element that comes later; the merge has to do
  // it.
  ASSERT_TRUE(ReadInRoot(DaServer({ArrayTag("Levels", {{0, 10}}).c_str()})));
  TagConfig& registered = servers[0]->tags.at(u"Levels");
  registered.TagID = 4;
  registered.elements[0].TagID = 4;
  TagConfig later;
  later.isArray = true;
  TagConfig element;
  element.kind = kTagKindDaElem;
  element.ElemIndex = 5;
  later.elements.push_back(element);
  // `registered` stays valid over this call: the key exists already, and a std::map does not move
  // its entries.
  servers[0]->MergeTag(u"Levels", later);
  ASSERT_EQ(registered.elements.size(), 2u);
  EXPECT_EQ(registered.elements[1].TagID, 4);
}

TEST_F(ReaderTest, PlainAgainstArrayKeepsTheFirst) {
  // X comes first as a plain tag and then as an array, Y the other way round. The later one of the
  // other shape is dropped whole: X gets no elements and Y no bindings.
  ASSERT_TRUE(ReadInRoot(DaServer(
      {DaTag("X").c_str(), ArrayTag("X", {{0, 10}}).c_str(), ArrayTag("Y", {{0, 10}}).c_str(), DaTag("Y").c_str()})));
  const TagConfig* x = Tag(0, u"X");
  const TagConfig* y = Tag(0, u"Y");
  ASSERT_TRUE(x && y);
  EXPECT_FALSE(x->isArray);
  EXPECT_EQ(x->bindings.size(), 1u);
  EXPECT_TRUE(x->elements.empty());
  EXPECT_TRUE(y->isArray);
  EXPECT_TRUE(y->bindings.empty());
  EXPECT_EQ(y->elements.size(), 1u);
}

// ---- drop rules ----------------------------------------------------------------

struct DropCase {
  const char* name;
  std::string tag;  // one tag element of a DA or UA server
  bool ua;
  const char16_t* reason;  // of the 104 line; null: the tag is kept
};

std::vector<DropCase> DropCases() {
  // A valid identity for the cases that test something else, so that nothing but the value under
  // test can cause a drop.
  const char* ns = "namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 9\r\n";
  // A number that is missing or unreadable takes a default and then fails the ordinary range test:
  // TagId "x" is reported as 0, a missing QueryIndex and a missing identifierType as -1. A missing
  // namespaceIndex or identifierNumeric has a text of its own instead. The limits are tested from
  // both sides where they matter: namespaceIndex 65535 is kept and 65536 dropped, ElemIndex 0 is
  // kept and -1 dropped.
  return {
      {"DA tag", DaTag("A"), false, nullptr},
      {"TagId 0", DaTag("A", "", 0), false, u"TagId: 0: TagId 0 not above 0"},
      {"TagId not a number",
       "<OPCDATag>\r\nName: A\r\nTagId: x\r\nQiroID: 7\r\nBaseID: 1\r\nQueryIndex: 0\r\n"
       "FieldName: V\r\n</OPCDATag>",
       false, u"TagId: 0: TagId 0 not above 0"},
      {"QiroID 0", DaTag("A", "", 1, 0), false, u"TagId: 1: QiroID 0 not above 0"},
      {"QiroID -3", DaTag("A", "", 1, -3), false, u"TagId: 1: QiroID -3 not above 0"},
      {"BaseID 0",
       "<OPCDATag>\r\nName: A\r\nTagId: 1\r\nQiroID: 7\r\nBaseID: 0\r\nQueryIndex: 0\r\n"
       "FieldName: V\r\n</OPCDATag>",
       false, u"TagId: 1: BaseID 0 below 1"},
      {"QueryIndex -1",
       "<OPCDATag>\r\nName: A\r\nTagId: 1\r\nQiroID: 7\r\nBaseID: 1\r\nQueryIndex: -1\r\n"
       "FieldName: V\r\n</OPCDATag>",
       false, u"TagId: 1: QueryIndex -1 below 0"},
      {"QueryIndex missing",
       "<OPCDATag>\r\nName: A\r\nTagId: 1\r\nQiroID: 7\r\nBaseID: 1\r\n"
       "FieldName: V\r\n</OPCDATag>",
       false, u"TagId: 1: QueryIndex -1 below 0"},
      {"FieldName empty",
       "<OPCDATag>\r\nName: A\r\nTagId: 1\r\nQiroID: 7\r\nBaseID: 1\r\nQueryIndex: 0\r\n"
       "FieldName:\r\n</OPCDATag>",
       false, u"TagId: 1: FieldName empty"},
      {"array without FieldName",
       "<OPCDAArrayTag>\r\nName: A\r\nTagId: 1\r\n<OPCDAArrayElem>\r\nElemIndex: 0\r\n"
       "QiroID: 7\r\nBaseID: 1\r\nQueryIndex: 0\r\n</OPCDAArrayElem>\r\n</OPCDAArrayTag>",
       false, u"TagId: 1: Elem 0: FieldName empty"},
      {"array ElemIndex -1", ArrayTag("A", {{-1, 7}}), false, u"TagId: 3: Elem -1: ElemIndex -1 below 0"},
      {"array ElemIndex 0", ArrayTag("A", {{0, 7}}), false, nullptr},
      {"array TagId 0",
       "<OPCDAArrayTag>\r\nName: A\r\nTagId: 0\r\n<OPCDAArrayElem>\r\nElemIndex: 0\r\nQiroID: 7\r\n"
       "BaseID: 1\r\nQueryIndex: 0\r\nFieldName: V\r\n</OPCDAArrayElem>\r\n</OPCDAArrayTag>",
       false, u"TagId: 0: TagId 0 not above 0"},
      {"UA tag", UaTag(ns), true, nullptr},
      {"UA without namespaceIndex", UaTag("identifierType: 0\r\nidentifierNumeric: 9\r\n"), true,
       u"TagId: 1: namespaceIndex missing"},
      {"UA namespaceIndex 65535", UaTag("namespaceIndex: 65535\r\nidentifierType: 0\r\nidentifierNumeric: 9\r\n"), true,
       nullptr},
      {"UA namespaceIndex 65536", UaTag("namespaceIndex: 65536\r\nidentifierType: 0\r\nidentifierNumeric: 9\r\n"), true,
       u"TagId: 1: namespaceIndex 65536 out of range"},
      {"UA namespaceIndex -2", UaTag("namespaceIndex: -2\r\nidentifierType: 0\r\nidentifierNumeric: 9\r\n"), true,
       u"TagId: 1: namespaceIndex -2 out of range"},
      {"UA identifierType 4", UaTag("namespaceIndex: 1\r\nidentifierType: 4\r\nidentifierString: x\r\n"), true,
       u"TagId: 1: identifierType 4 unknown"},
      {"UA identifierType missing", UaTag("namespaceIndex: 1\r\nidentifierNumeric: 9\r\n"), true,
       u"TagId: 1: identifierType -1 unknown"},
      {"UA identifierType 5", UaTag("namespaceIndex: 1\r\nidentifierType: 5\r\nidentifierString: AQID\r\n"), true,
       nullptr},
      {"UA identifierNumeric missing", UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\n"), true,
       u"TagId: 1: identifierNumeric missing"},
      {"UA identifierNumeric empty", UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric:\r\n"), true,
       u"TagId: 1: identifierNumeric missing"},
      {"UA identifierNumeric not a number",
       UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: x9\r\n"), true,
       u"TagId: 1: identifierNumeric \"x9\" not a UInt32"},
      {"UA identifierNumeric above UInt32",
       UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 4294967296\r\n"), true,
       u"TagId: 1: identifierNumeric \"4294967296\" not a UInt32"},
      {"UA identifierNumeric below Int32",
       UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: -2147483649\r\n"), true,
       u"TagId: 1: identifierNumeric \"-2147483649\" not a UInt32"},
      {"UA QiroID 0", UaTag(ns, "", 0), true, u"TagId: 1: QiroID 0 not above 0"},
  };
}

TEST_F(ReaderTest, DropRulesAndTheLineOfEveryDroppedTag) {
  for (const DropCase& c : DropCases()) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture, so the records and period calls of the case before have to go,
    // or the counts below would add up.
    servers.clear();
    periods.calls.clear();
    test::CapturedLog log;
    const std::string body = c.ua ? UaServer("opc.tcp://x", {c.tag.c_str()}) : DaServer({c.tag.c_str()});
    LayerRecord& layer = LayerWithId(3);
    // Built here rather than through Read, which passes no log sink.
    ConfigNodePtr document = MakeConfigTree();
    const std::string root = "<QiroOPC>\r\n" + body + "</QiroOPC>\r\n";
    LoadConfigTree(document.get(), kConfigUtf8, root.data(), uint32_t(root.size()));
    ReadLayerOpcDocument(servers, layer, *document, periods, log.Sink());
    const bool kept = c.reason == nullptr;
    // A server whose only tag is dropped gets no record, so no empty server is left to connect to.
    EXPECT_EQ(servers.size(), kept ? 1u : 0u);
    EXPECT_EQ(periods.calls.size(), kept ? 1u : 0u) << "no period for a server without tags";
    if (kept) {
      EXPECT_TRUE(log.lines.empty());
      continue;
    }
    const std::u16string server = c.ua ? u"opc.tcp://x" : u"Sim.Server.1";
    // At least one line: only the first is compared, and it names the dropped tag. Others may
    // follow it.
    ASSERT_GE(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, u"104: LayerID: 3: Server \"" + server + u"\": " + c.reason);
    EXPECT_FALSE(log.lines[0].second);
  }
}

TEST_F(ReaderTest, ServersWithoutAddressAreDropped) {
  // An empty ProgID, an empty ServerUrl and a server without ConnectionParams. Each has a valid
  // tag, so only the missing address can be the reason for the drop.
  ReadInRoot(DaServer({DaTag("A").c_str()}, ""));
  ReadInRoot(UaServer("", {UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 9\r\n").c_str()}));
  ReadInRoot(Lines({"<OPCDAServer>"}) + DaTag("A") + Lines({"", "</OPCDAServer>"}));
  EXPECT_TRUE(servers.empty());
  EXPECT_TRUE(periods.calls.empty());
}

// A colon inside the identifier is kept as it is: "a:b:c" gives "3:3:a:b:c". A missing
// identifierString gives the key "3:0:" with an empty last part and the tag is kept, whereas a
// missing identifierNumeric drops its tag. The expected list is in the map's order, not in that of
// the document.
TEST_F(ReaderTest, UaKeys) {
  ReadInRoot(
      UaServer("opc.tcp://x", {UaTag("namespaceIndex: 3\r\nidentifierType: 3\r\nidentifierString: a:b:c\r\n").c_str(),
                               UaTag("namespaceIndex: 0\r\nidentifierType: 3\r\n").c_str(),
                               UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: -7\r\n").c_str()}));
  ASSERT_EQ(servers.size(), 1u);
  std::vector<std::u16string> keys;
  for (const auto& [key, tag] : servers[0]->tags) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"0:1:-7", u"3:0:", u"3:3:a:b:c"}));
}

TEST_F(ReaderTest, NumericIdentifiersAboveInt32NameTheNodeTheSignedKeyNames) {
  // Written by hand as UInt32, in the signed form the keys keep, or in hex:
  // one node, one key, one tag.
  for (const char* written : {"4000000000", "-294967296", "0xEE6B2800", "4294967295", "-1"}) {
    SCOPED_TRACE(written);
    servers.clear();
    ReadInRoot(UaServer(
        "opc.tcp://x",
        {UaTag(
             ("namespaceIndex: 2\r\nidentifierType: 0\r\nidentifierNumeric: " + std::string(written) + "\r\n").c_str())
             .c_str()}));
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(servers[0]->tags.size(), 1u);
    const std::u16string& key = servers[0]->tags.begin()->first;
    // The key holds the 32 bits as a signed number: 4000000000, which is 0xEE6B2800, less
    // 4294967296 gives -294967296, and 4294967295 gives -1.
    const bool top = std::string(written) == "4294967295" || std::string(written) == "-1";
    EXPECT_EQ(key, top ? u"0:2:-1" : u"0:2:-294967296");
  }
  servers.clear();
  ReadInRoot(
      UaServer("opc.tcp://x",
               {UaTag("namespaceIndex: 2\r\nidentifierType: 0\r\nidentifierNumeric: 4000000000\r\n").c_str(),
                UaTag("namespaceIndex: 2\r\nidentifierType: 0\r\nidentifierNumeric: -294967296\r\n", "", 8).c_str()}));
  // Both spellings lead to the same key, so the second tag only adds its binding, which differs in
  // QiroID (8 against 7).
  ASSERT_EQ(servers[0]->tags.size(), 1u);
  EXPECT_EQ(servers[0]->tags.begin()->second.bindings.size(), 2u);
}

TEST_F(ReaderTest, BindingValues) {
  ReadInRoot(DaServer({DaTag("A",
                             "FieldNameDT: Time\r\nFieldNameST: Quality\r\nAlwaysWriteData: 1\r\n"
                             "UpdateTheme: 2\r\nWriteHist: 0\r\nWriteOnlyStats: 1\r\nStatsFunc: 2\r\n"
                             "StatsWriteInterval: 60000\r\nRefreshRate: 0\r\nSubscriptionType: 2\r\n")
                           .c_str(),
                       DaTag("B", "StatsFunc: 7\r\n").c_str()}));
  const TagConfig* a = Tag(0, u"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kTagKindDa);
  EXPECT_EQ(a->TagID, -1);
  EXPECT_EQ(a->TagId, 1);
  // A written 0 is kept and is not replaced by the default of 1000.
  EXPECT_EQ(a->RefreshRate, 0);
  EXPECT_EQ(a->SubscriptionType, 2);
  const LayerBinding& b = a->bindings.at(0);
  EXPECT_EQ(b.LayerID, 1);
  EXPECT_EQ(b.QiroID, 7);
  EXPECT_EQ(b.BaseID, 1);
  EXPECT_EQ(b.QueryIndex, 0);
  EXPECT_EQ(b.FieldName, u"Value");
  EXPECT_EQ(b.FieldNameDT, u"Time");
  EXPECT_EQ(b.FieldNameST, u"Quality");
  EXPECT_TRUE(b.AlwaysWriteData);
  // Written as 2: the flag is true for a value other than 1 as well.
  EXPECT_TRUE(b.UpdateTheme);
  EXPECT_EQ(b.WriteHist, 0);
  EXPECT_EQ(b.WriteOnlyStats, 1);
  EXPECT_EQ(b.StatsFunc, 2);
  EXPECT_EQ(b.StatsWriteInterval, 60000);
  const LayerBinding& d = Tag(0, u"B")->bindings.at(0);
  EXPECT_EQ(d.StatsFunc, 0) << "7 is no statistic function";
  // Tag B does not name WriteHist or UpdateTheme, so this and the next line check the defaults.
  EXPECT_EQ(d.WriteHist, 1);
  EXPECT_FALSE(d.UpdateTheme);
}

TEST_F(ReaderTest, PasswordsReadPlainWhetherScrambledOrNot) {
  // The three servers share the ProgID S. As DA servers do not merge, each keeps its own record
  // and with it the password under test.
  const std::string scrambled = text::Utf16ToUtf8(ScramblePassword(u"p@ss:word"));
  ReadInRoot(Lines({"<OPCDAServer>", "<ConnectionParams>", "ProgID: S", ("Password: " + scrambled).c_str(),
                    "</ConnectionParams>"}) +
             DaTag("A") +
             Lines({"", "</OPCDAServer>", "<OPCDAServer>", "<ConnectionParams>", "ProgID: S", "Password: typed",
                    "</ConnectionParams>"}) +
             DaTag("A") +
             Lines({"", "</OPCDAServer>", "<OPCDAServer>", "<ConnectionParams>", "ProgID: S", "Password: $qs3$!!",
                    "</ConnectionParams>"}) +
             DaTag("A") + Lines({"", "</OPCDAServer>"}));
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(Da(0).Password, u"p@ss:word");
  EXPECT_EQ(Da(1).Password, u"typed");
  EXPECT_EQ(Da(2).Password, u"") << "a scrambled text that does not decode reads empty";
}

TEST_F(ReaderTest, RecordsKeepTheirAddress) {
  ReadInRoot(DaServer({DaTag("A").c_str()}));
  const OpcServerRecord* first = servers[0].get();
  const TagConfig* firstTag = Tag(0, u"A");
  // Layers 2 to 201 add 200 records, enough to make the list's vector move its storage several
  // times. The pointers taken before must still hold, because the list stores only the owning
  // pointers.
  for (int i = 0; i < 200; ++i) ReadInRoot(DaServer({DaTag("A").c_str()}), i + 2);
  ASSERT_EQ(servers.size(), 201u);
  EXPECT_EQ(servers[0].get(), first);
  EXPECT_EQ(Tag(0, u"A"), firstTag);
  EXPECT_EQ(servers[200]->OPCID, 201);
}

TEST_F(ReaderTest, ThePeriodRuleSeesEachKeptElement) {
  RecordingPeriodRule upkeep1000(1000);
  // Replaces the fixture's rule, which was made with 5000, by one made with 1000.
  periods = upkeep1000;
  ReadInRoot(
      UaServer(
          "opc.tcp://a",
          {UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 1\r\n", "RefreshRate: 500\r\n").c_str(),
           UaTag("namespaceIndex: 1\r\nidentifierType: 0\r\nidentifierNumeric: 2\r\n", "RefreshRate: 5000\r\n")
               .c_str()}) +
      DaServer({DaTag("A", "RefreshRate: 3000\r\n").c_str(), ArrayTag("L", {{0, 1}}, "1500").c_str()}) +
      DaServer({DaTag("dropped", "RefreshRate: 10\r\n", 0).c_str()}) +
      DaServer({DaTag("B", "RefreshRate: 250\r\n").c_str()}));
  // One call for each server element that kept a tag, with the smaller of 1000 and its lowest
  // rate: 500 and 5000 give 500, 3000 and 1500 give 1000, 250 gives 250. The element whose only
  // tag has TagId 0 makes no call, so its 10 is not seen; nor does the 7 of the array element
  // count.
  EXPECT_EQ(periods.calls,
            (std::vector<std::pair<int32_t, int32_t>>{{kServerUa, 500}, {kServerDa, 1000}, {kServerDa, 250}}));
}

}  // namespace
}  // namespace qiro::service
