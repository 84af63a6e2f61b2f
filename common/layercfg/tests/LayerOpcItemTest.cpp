/*
 * Checks loading, saving and numbering of a layer's OPC document against the in-memory FakeLayer.
 * A typical test puts text into the layer's item, loads it into the fixture's document and highest
 * number, then compares that document or the bytes a save leaves in the item. Where the scrambled
 * form matters, the stored bytes are parsed directly, past the load function. The scrambler's key
 * is process-wide state, so the fixture reloads it under a temporary root before each test. The
 * FreeTagIds tests need no layer: they build documents in code and draw numbers from them.
 */
#include "common/layercfg/LayerOpcItem.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/config/PasswordScramble.h"
#include "common/config/ScrambleKey.h"
#include "common/config/StoredPassword.h"
#include "common/doc/ConfigReader.h"
#include "common/doc/ConfigWriter.h"
#include "common/config/tests/TestFiles.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "common/layercfg/tests/FakeLayer.h"
#include "platform/com/ComError.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/text/Text.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

using com::ComPtr;
using testing::FakeLayer;
using testing::Lines;
using text::U;

// The UTF-8 byte order mark; a save puts it in front of the item whatever encoding was read.
const std::string kMark = "\xEF\xBB\xBF";

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// Whatever is not listed here counts as tag-like, so an unknown element such as `Other` shows up
// in the number lists too. Names compare ignoring case, which keeps `opcuaserver` out of them.
bool IsStructural(const ConfigNode* node) {
  for (const char16_t* name : {layeropc::kQiroOPC, layeropc::kOPCHistory, layeropc::kOPCDAServer,
                               layeropc::kOPCUAServer, layeropc::kOPCRESTServer, layeropc::kConnectionParams})
    if (text::EqualsNoCase(node->GetName(), name)) return true;
  return false;
}

// "Name:TagId" of every tag-like element in document order.
void CollectTagIds(const ConfigNode* node, std::vector<std::string>& out) {
  for (const ConfigNode* child = node->firstChild; child; child = child->nextSibling) {
    if (child->kind != kConfigElement) continue;
    // An element without a number gives "OPCDATag:" with nothing after the colon. The name keeps
    // the spelling of the item, as in "opcuatag:5".
    if (!IsStructural(child)) out.push_back(Utf8(child->GetName()) + ":" + Utf8(child->GetAttribute(layeropc::kTagId)));
    // Descends into tags as well as servers, so array elements follow directly after their array
    // tag.
    CollectTagIds(child, out);
  }
}

std::vector<std::string> TagIds(const ConfigTree* document) {
  std::vector<std::string> ids;
  CollectTagIds(document, ids);
  return ids;
}

// The whole document as text; comparing it before and after a call shows a change anywhere in it.
std::string Render(const ConfigTree* document) {
  ByteBuffer buffer;
  WriteConfigTree(document, buffer, kConfigWriteUtf8);
  return std::string(buffer.Content());
}

// Only parses: no root is added, no tag numbered and no password descrambled, so the attributes
// show what the item really holds.
ConfigNodePtr Parse(const std::string& bytes) {
  ConfigNodePtr document = MakeConfigTree();
  LoadConfigTree(document.get(), kConfigDetectEncoding, bytes.data(), uint32_t(bytes.size()));
  return document;
}

// The ConnectionParams elements of a document, in order.
std::vector<ConfigNode*> ConnectionParams(const ConfigTree* document) {
  // The document must have a QiroOPC root, as the search result is used without a check. Servers
  // without ConnectionParams are skipped, so an index here need not be the server's position. The
  // pointers belong to the document and end with it.
  std::vector<ConfigNode*> params;
  for (ConfigNode* server = FindLayerOpcRoot(document)->firstChild; server; server = server->nextSibling)
    if (ConfigNode* p = server->FindChild(kFindElements, layeropc::kConnectionParams)) params.push_back(p);
  return params;
}

std::u16string Password(const ConfigNode* params) { return params->GetAttribute(layeropc::kPassword); }

// The base class watches for COM objects left alive, so a stream or layer that is not released
// fails the test that leaked it.
class LayerOpcItemTest : public com::testing::LiveCountTest {
 protected:
  void SetUp() override {
    LiveCountTest::SetUp();
    ReloadProcessScrambler();  // the key is looked for under the test's own root
    layer_ = com::Make<FakeLayer>();
  }
  // The document and the layer go first: the layer is itself a counted COM object and would
  // otherwise still be alive when the base class finishes.
  void TearDown() override {
    document_.reset();
    layer_.Reset();
    LiveCountTest::TearDown();
  }

  // Built with the fixture object, hence before SetUp reloads the scrambler, and removed only
  // after TearDown.
  win32::testing::TempRoot root_;

  // `document_` and `highest_` carry over from one load to the next within a test; a failed load
  // leaves the earlier document in place.
  LayerOpcLoad Load(const std::string& item) {
    layer_->items[kLayerOpcItemName] = item;
    return LoadLayerOpcItem(layer_.Get(), document_, highest_);
  }
  // An absent item reads as empty bytes here, and the lookup adds an empty entry for it.
  std::string Stored() { return layer_->items[kLayerOpcItemName]; }

  ComPtr<FakeLayer> layer_;
  ConfigNodePtr document_;
  int32_t highest_ = 0;
};

// One item text with the highest number known before the load, and the numbers, highest and count
// of unnumbered tags expected after it. `tagIds` has the form CollectTagIds gives.
struct NumberingCase {
  const char* name;
  std::string item;
  int32_t highestBefore;
  std::vector<std::string> tagIds;
  int32_t highestAfter;
  int32_t unnumbered;
};

// Test names show the case, never the bytes of the record.
void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }

class TagNumbering : public LayerOpcItemTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(TagNumbering, GivesNumbersInDocumentOrder) {
  const auto& c = GetParam();
  highest_ = c.highestBefore;
  // The highest number goes in and comes out through `highest_`, so it has to be set before the
  // load.
  const LayerOpcLoad load = Load(c.item);
  ASSERT_TRUE(load.loaded);
  EXPECT_EQ(TagIds(document_.get()), c.tagIds);
  EXPECT_EQ(highest_, c.highestAfter);
  EXPECT_EQ(load.unnumberedTags, c.unnumbered);
}

// The numbers present are looked at before any is given: with 3 and 7 in the item the first tag
// without one gets 8, not 4, and the next 9. In the array case the array tag's 50 is not counted,
// so the elements continue from 2 with 3, 4 and 5. In the last case 2147483647 is taken, which
// leaves nothing above it: the other tag stays without a number and is counted as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, TagNumbering,
    ::testing::Values(
        NumberingCase{
            "TwoWithoutAfterThreeAndSeven",
            Lines({"<QiroOPC>", "<OPCDAServer>", "<ConnectionParams>", "</ConnectionParams>", "<OPCDATag>", "TagId: 3",
                   "</OPCDATag>", "<OPCDATag>", "</OPCDATag>", "</OPCDAServer>", "<OPCUAServer>", "<OPCUATag>",
                   "TagId: 7", "</OPCUATag>", "<OPCUATag>", "</OPCUATag>", "</OPCUAServer>", "</QiroOPC>"}),
            0,
            {"OPCDATag:3", "OPCDATag:8", "OPCUATag:7", "OPCUATag:9"},
            9,
            0},
        NumberingCase{"ArrayElementsNotTheArrayTag",
                      Lines({"<QiroOPC>", "<OPCDAServer>", "<OPCDATag>", "TagId: 2", "</OPCDATag>", "<OPCDAArrayTag>",
                             "TagId: 50", "<OPCDAArrayElem>", "ElemIndex: 0", "</OPCDAArrayElem>", "<OPCDAArrayElem>",
                             "</OPCDAArrayElem>", "<OPCDAArrayElem>", "</OPCDAArrayElem>", "</OPCDAArrayTag>",
                             "</OPCDAServer>", "</QiroOPC>"}),
                      0,
                      {"OPCDATag:2", "OPCDAArrayTag:50", "OPCDAArrayElem:3", "OPCDAArrayElem:4", "OPCDAArrayElem:5"},
                      5,
                      0},
        NumberingCase{
            "OnlyTagsOfServers",
            Lines({"<QiroOPC>", "<OPCDATag>", "</OPCDATag>", "<OPCRESTServer>", "<Other>", "</Other>", "<OPCRESTTag>",
                   "</OPCRESTTag>", "<ConnectionParams>", "<OPCUATag>", "</OPCUATag>", "</ConnectionParams>",
                   "</OPCRESTServer>", "</QiroOPC>", "<OPCUAServer>", "<OPCUATag>", "</OPCUATag>", "</OPCUAServer>"}),
            0,
            {"OPCDATag:", "Other:", "OPCRESTTag:1", "OPCUATag:", "OPCUATag:"},
            1,
            0},
        NumberingCase{"ZeroNegativeAndTextRenumbered",
                      Lines({"<QiroOPC>", "<opcuaserver>", "<OPCUATag>", "TagId: 0", "</OPCUATag>", "<opcuatag>",
                             "TagId: 5", "</opcuatag>", "<OPCUATag>", "TagId: -4", "</OPCUATag>", "<OPCUATag>",
                             "TagId: abc", "</OPCUATag>", "</opcuaserver>", "</QiroOPC>"}),
                      0,
                      {"OPCUATag:6", "opcuatag:5", "OPCUATag:7", "OPCUATag:8"},
                      8,
                      0},
        NumberingCase{
            "ContinuesFromTheItemsHighest",
            Lines({"<QiroOPC>", "<OPCDAServer>", "<OPCDATag>", "</OPCDATag>", "</OPCDAServer>", "</QiroOPC>"}),
            20,
            {"OPCDATag:21"},
            21,
            0},
        NumberingCase{"NoNumberAboveTheLargest",
                      Lines({"<QiroOPC>", "<OPCDAServer>", "<OPCDATag>", "</OPCDATag>", "<OPCDATag>",
                             "TagId: 2147483647", "</OPCDATag>", "</OPCDAServer>", "</QiroOPC>"}),
                      0,
                      {"OPCDATag:", "OPCDATag:2147483647"},
                      INT_MAX,
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty, comment-only and absent items all end as the same stored text. The null pointer stands
// for the absent item.
TEST_F(LayerOpcItemTest, EmptyItemGetsRootAndHistoryWhichSaveWrites) {
  const std::string expected = kMark + Lines({"<QiroOPC>", "    <OPCHistory>", "    </OPCHistory>", "</QiroOPC>"});
  for (const char* item : std::initializer_list<const char*>{"", "# only a comment\r\n", nullptr}) {
    // Removes what the save of the previous round stored; without this the absent case would load
    // that item.
    layer_->items.clear();
    if (item) layer_->items[kLayerOpcItemName] = item;
    ASSERT_TRUE(LoadLayerOpcItem(layer_.Get(), document_, highest_).loaded);
    ASSERT_TRUE(SaveLayerOpcItem(layer_.Get(), document_.get()));
    EXPECT_EQ(Stored(), expected) << (item ? item : "absent");
  }
}

// The root need not be the first element. `Other` beside it survives the save, and the history
// goes behind the existing server.
TEST_F(LayerOpcItemTest, HistoryAddedUnderAnExistingRoot) {
  Load(Lines({"<Other>", "</Other>", "<QiroOPC>", "<OPCDAServer>", "</OPCDAServer>", "</QiroOPC>"}));
  ASSERT_TRUE(SaveLayerOpcItem(layer_.Get(), document_.get()));
  EXPECT_EQ(Stored(), kMark + Lines({"<Other>", "</Other>", "<QiroOPC>", "    <OPCDAServer>", "    </OPCDAServer>",
                                     "    <OPCHistory>", "    </OPCHistory>", "</QiroOPC>"}));
}

TEST_F(LayerOpcItemTest, Utf16ItemIsWrittenBackAsUtf8WithMark) {
  const std::u16string text =
      U("<QiroOPC>\r\n<OPCUAServer>\r\nServerUrl: opc.tcp://узел:4840\r\n</OPCUAServer>\r\n</QiroOPC>\r\n");
  // The UTF-16 little-endian mark. The loop below appends each unit low byte first, so '<'
  // (0x003C) becomes 3C 00.
  std::string item = "\xFF\xFE";
  for (char16_t c : text) item += {char(c & 0xFF), char(c >> 8)};
  Load(item);
  ASSERT_TRUE(SaveLayerOpcItem(layer_.Get(), document_.get()));
  EXPECT_EQ(Stored().substr(0, 3), kMark);
  // Eight spaces: the attribute sits two levels deep, at four spaces a level.
  EXPECT_NE(Stored().find("        ServerUrl: opc.tcp://узел:4840\r\n"), std::string::npos);
}

TEST_F(LayerOpcItemTest, ServerPasswordsPlainInMemoryScrambledInTheItem) {
  // Scrambled with the key the fixture has loaded, the same one the load below uses to descramble
  // it.
  const std::string scrambledUa = Utf8(ScramblePassword(u"ua-pw"));
  // Four passwords: one on the server element, outside ConnectionParams, and three inside, which
  // are plain, properly scrambled and damaged.
  const std::string item =
      Lines({"<QiroOPC>", "<OPCDAServer>", "Password: on-the-server", "<ConnectionParams>", "UserName: op",
             "Password: typed plain", "</ConnectionParams>", "</OPCDAServer>", "<OPCUAServer>", "<ConnectionParams>",
             ("Password: " + scrambledUa).c_str(), "</ConnectionParams>", "</OPCUAServer>", "<OPCRESTServer>",
             "<ConnectionParams>", "Password: $qs3$damaged!", "</ConnectionParams>", "</OPCRESTServer>", "</QiroOPC>"});
  Load(item);
  std::vector<ConfigNode*> params = ConnectionParams(document_.get());
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(Password(params[0]), u"typed plain");
  EXPECT_EQ(Password(params[1]), u"ua-pw");
  EXPECT_EQ(Password(params[2]), u"$qs3$damaged!");
  // The damaged value is marked in memory as still scrambled. The last steps show why: the save
  // writes it back as it was instead of scrambling it a second time.
  EXPECT_TRUE(IsPasswordKeptScrambled(params[2]));

  ASSERT_TRUE(SaveLayerOpcItem(layer_.Get(), document_.get()));
  EXPECT_EQ(Password(params[0]), u"typed plain") << "memory stays plain";
  EXPECT_EQ(Stored().find("typed plain"), std::string::npos);
  // Parsed without LoadLayerOpcItem, which would descramble the values before they could be
  // checked.
  ConfigNodePtr stored = Parse(Stored());
  std::vector<ConfigNode*> storedParams = ConnectionParams(stored.get());
  for (auto [index, expected] : {std::pair{0, u"typed plain"}, std::pair{1, u"ua-pw"}}) {
    std::u16string out;
    EXPECT_EQ(DescramblePassword(Password(storedParams[index]), out), DescrambleResult::Descrambled);
    EXPECT_EQ(out, expected);
  }
  EXPECT_EQ(Password(storedParams[2]), u"$qs3$damaged!") << "kept as it was";
  // The first child of the root is the OPCDAServer, whose own Password is not a connection
  // password and stays readable in the item.
  EXPECT_EQ(std::u16string(FindLayerOpcRoot(stored.get())->firstChild->GetAttribute(layeropc::kPassword)),
            u"on-the-server")
      << "only ConnectionParams hold scrambled passwords";
}

// The load keeps all 70 characters; only a confirmed save cuts them to 63, so that memory matches
// what the next load will give.
TEST_F(LayerOpcItemTest, LongPasswordIsCutByTheFirstSave) {
  const std::string longPassword = "Password: " + std::string(70, 'p');
  Load(Lines({"<QiroOPC>", "<OPCUAServer>", "<ConnectionParams>", longPassword.c_str(), "</ConnectionParams>",
              "</OPCUAServer>", "</QiroOPC>"}));
  ConfigNode* params = ConnectionParams(document_.get())[0];
  EXPECT_EQ(Password(params).size(), 70u);
  ASSERT_TRUE(SaveLayerOpcItem(layer_.Get(), document_.get()));
  EXPECT_EQ(Password(params), std::u16string(63, u'p'));
}

// The password is too long on purpose: if the cut reached the document before the layer confirmed
// the write, the two renderings would differ.
TEST_F(LayerOpcItemTest, UnconfirmedWriteLeavesDocumentUnchanged) {
  const std::string longPassword = "Password: " + std::string(70, 'p');
  Load(Lines({"<QiroOPC>", "<OPCUAServer>", "<ConnectionParams>", longPassword.c_str(), "</ConnectionParams>",
              "</OPCUAServer>", "</QiroOPC>"}));
  const std::string before = Render(document_.get());
  layer_->items.clear();
  layer_->writeAnswer = VARIANT_FALSE;
  EXPECT_FALSE(SaveLayerOpcItem(layer_.Get(), document_.get()));
  EXPECT_EQ(Render(document_.get()), before);

  // The answer is still false, but the fake checks the failing result first, so this save raises
  // instead of returning false.
  layer_->writeResult = E_ACCESSDENIED;
  EXPECT_THROW(SaveLayerOpcItem(layer_.Get(), document_.get()), com::ComError);
  EXPECT_EQ(Render(document_.get()), before);
}

TEST_F(LayerOpcItemTest, FailingReadRaisesWithTheLayerInterface) {
  layer_->readResult = E_FAIL;
  // A value other than the initial 0, so that a reset by the failing load would be noticed.
  highest_ = 4;
  try {
    LoadLayerOpcItem(layer_.Get(), document_, highest_);
    FAIL() << "no ComError";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
    // The error has to name ILayer, the interface whose call failed.
    EXPECT_EQ(e.Interface(), ILayer::kIid);
  }
  EXPECT_EQ(document_, nullptr) << "no document made";
  EXPECT_EQ(highest_, 4);
  // The fixture checks that the stream was released.
}

TEST_F(LayerOpcItemTest, ItemNestedTooDeepIsNotLoaded) {
  // Loads a good document first, so there is one in use that the failing load could damage.
  ASSERT_TRUE(Load(Lines({"<QiroOPC>", "<OPCUAServer>", "</OPCUAServer>", "</QiroOPC>"})).loaded);
  const std::string before = Render(document_.get());
  std::string deep = Lines({"<QiroOPC>"});
  // With the root this makes kConfigMaxDepth + 1 open elements, one level more than the constant.
  // The end tags are left out, as the depth alone is to stop the load.
  for (int i = 0; i < kConfigMaxDepth; ++i) deep += "<OPCUAServer>\r\n";
  const LayerOpcLoad load = Load(deep);
  EXPECT_FALSE(load.loaded);
  EXPECT_TRUE(load.tooDeep);
  EXPECT_EQ(Render(document_.get()), before) << "the document in use stays";
}

TEST_F(LayerOpcItemTest, ItemLargerThanTheLimitIsNotLoaded) {
  // One byte above the limit. The content is only spaces, so nothing but the size can be the
  // reason for the refusal.
  const LayerOpcLoad load = Load(std::string(size_t(kLayerOpcItemMaxBytes) + 1, ' '));
  layer_->items.clear();
  EXPECT_FALSE(load.loaded);
  EXPECT_TRUE(load.tooLarge);
  // The two reasons are reported apart: a caller can tell an oversized item from one nested too
  // deep.
  EXPECT_FALSE(load.tooDeep);
  EXPECT_EQ(document_, nullptr);
}

// A null layer is an ordinary "not done" result for both functions, not a ComError.
TEST_F(LayerOpcItemTest, NoLayerNoDocument) {
  EXPECT_FALSE(LoadLayerOpcItem(nullptr, document_, highest_).loaded);
  EXPECT_EQ(document_, nullptr);
  ConfigNodePtr document = MakeConfigTree();
  EXPECT_FALSE(SaveLayerOpcItem(nullptr, document.get()));
}

// When every number is in use none is given, and the highest stays.
TEST(FreeTagIds, NoneWhenEveryNumberIsInUse) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = doc->AddElement(layeropc::kQiroOPC)->AddElement(layeropc::kOPCDAServer);
  server->AddElement(layeropc::kOPCDATag)->SetAttributeInt(layeropc::kTagId, 1);
  ConfigNode* array = server->AddElement(layeropc::kOPCDAArrayTag);
  // The array tag's own number counts as in use here, although NumberLayerTags does not look at
  // it. If it were ignored, 3 would be given out as free after 2.
  array->SetAttributeInt(layeropc::kTagId, 3);
  array->AddElement(layeropc::kOPCDAArrayElem)->SetAttributeInt(layeropc::kTagId, 4);
  // In use are 1, 3 and 4 of the numbers up to 5. From a highest of 4 the first take gives 5;
  // nothing lies above that, so the second gives the gap 2 and leaves the highest at 5; the third
  // finds nothing.
  FreeTagIds ids(doc.get(), 5);
  int32_t highest = 4;
  EXPECT_EQ(ids.Take(highest), 5);
  EXPECT_EQ(ids.Take(highest), 2);
  EXPECT_EQ(ids.Take(highest), std::nullopt);
  EXPECT_EQ(highest, 5);
}

// A document whose OPCDATag elements hold `ids`.
ConfigNodePtr DocumentWithTagIds(const std::vector<int32_t>& ids) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = doc->AddElement(layeropc::kQiroOPC)->AddElement(layeropc::kOPCDAServer);
  for (int32_t id : ids) server->AddElement(layeropc::kOPCDATag)->SetAttributeInt(layeropc::kTagId, id);
  return doc;
}

// Above the highest while there is room, then the gaps from 1 up; a highest
// lowered by the caller between takes still never gives a number in use.
TEST(FreeTagIds, AboveTheHighestThenTheGapsFromOne) {
  // In the first case the highest is 9: 10 is in use, so 11 is taken. 12 is in use and the last
  // number, so the search turns to the gaps 1, 4, 6, 7 and 8. In "highest lowered again" 0 leads
  // to 4, then 5, then 7, since numbers already given count as in use. The last case starts at
  // INT_MAX, where the step to the next number must not overflow.
  struct Case {
    const char* name;
    std::vector<int32_t> used;
    int32_t maxId;
    std::vector<int32_t> highestBefore;  // per take; -1: as the last take left it
    std::vector<std::optional<int32_t>> taken;
  } cases[] = {
      {"gaps after the end",
       {2, 3, 5, 9, 10, 12},
       12,
       {9, -1, -1, -1, -1, -1, -1, -1},
       {11, 1, 4, 6, 7, 8, std::nullopt, std::nullopt}},
      {"highest below numbers in use",
       {4, 5, 6, 8},
       10,
       {3, -1, -1, -1, -1, -1, -1},
       {7, 9, 10, 1, 2, 3, std::nullopt}},
      {"highest lowered again", {1, 2, 3, 6}, 8, {0, 0, 0, 2, -1}, {4, 5, 7, 8, std::nullopt}},
      {"highest at the last number", {1, 3, INT_MAX}, INT_MAX, {INT_MAX, -1, -1}, {2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigNodePtr doc = DocumentWithTagIds(c.used);
    FreeTagIds ids(doc.get(), c.maxId);
    // Replaced before the first take, as no case begins with -1.
    int32_t highest = 0;
    std::vector<std::optional<int32_t>> taken;
    for (int32_t before : c.highestBefore) {
      // Sets the highest as a caller would between takes; -1 leaves the value the last take
      // produced.
      if (before != -1) highest = before;
      taken.push_back(ids.Take(highest));
    }
    // Compares the whole sequence, so a failure prints all the takes of the case together.
    EXPECT_EQ(taken, c.taken);
  }
}

// Once the highest is the last number, each new one is found without
// walking again the numbers in use from 1: a layer of 100 000 tags takes
// 100 000 more at once (searching from 1 each time would not end for hours).
TEST(FreeTagIds, ManyNewNumbersAfterTheLastOne) {
  constexpr int32_t kTags = 100000;
  std::vector<int32_t> used;
  for (int32_t id = 1; id <= kTags; ++id) used.push_back(id);
  // With the largest number in use nothing is free above the highest, so the takes below have to
  // search from 1, across the 100 000 numbers in use.
  used.push_back(INT_MAX);
  ConfigNodePtr doc = DocumentWithTagIds(used);
  FreeTagIds ids(doc.get());
  int32_t highest = INT_MAX;
  for (int32_t expected = kTags + 1; expected <= 2 * kTags; ++expected) {
    const std::optional<int32_t> id = ids.Take(highest);
    // Stops at the first wrong number, as the later ones would most likely be wrong too. The
    // numbers must come without gaps, from 100 001 to 200 000.
    ASSERT_EQ(id, expected);
  }
  // Filling gaps must not lower the highest to the number just given.
  EXPECT_EQ(highest, INT_MAX);
}

TEST(StatisticFunctionNames, CodesAndNames) {
  EXPECT_EQ(layeropc::StatisticFunctionName(1), u"MIN");
  EXPECT_EQ(layeropc::StatisticFunctionName(2), u"MAX");
  EXPECT_EQ(layeropc::StatisticFunctionName(3), u"AVG");
  // 0 is the stored code for no statistic and 4 lies just past the table; both give an empty name.
  EXPECT_EQ(layeropc::StatisticFunctionName(0), u"");
  EXPECT_EQ(layeropc::StatisticFunctionName(4), u"");
}

}  // namespace
}  // namespace qiro
