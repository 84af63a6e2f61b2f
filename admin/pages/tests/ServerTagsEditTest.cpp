// New tag elements from the browsers' choices, the questions' names and the
// clearing of a tag's binding, on documents made in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/pages/ServerTagsEdit.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/automation/UaValues.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

namespace lo = layeropc;

// "name=value" of every attribute, in document order.
std::vector<std::u16string> Attributes(const ConfigNode* e) {
  std::vector<std::u16string> out;
  // Attributes and child elements share one sibling list, so the kind check separates them.
  // Repeated names stay in the result, which lets a test see a second attribute of the same name.
  for (const ConfigNode* c = e->firstChild; c; c = c->nextSibling)
    if (c->kind == kConfigAttribute) out.push_back(std::u16string(c->GetName()) + u"=" + c->GetValue());
  return out;
}

std::vector<const ConfigNode*> Elements(const ConfigNode* e) {
  std::vector<const ConfigNode*> out;
  for (const ConfigNode* c = e->firstChild; c; c = c->nextSibling)
    if (c->kind == kConfigElement) out.push_back(c);
  return out;
}

// The attributes that bind a tag or array element, as they stand before anything is bound: -1 for
// the numbers, 0 for DestType, empty field names. The order counts, because the tests compare
// whole attribute lists.
const std::vector<std::u16string> kEmptyBinding = {u"QiroID=-1",  u"DestType=0",   u"BaseID=-1",   u"QueryIndex=-1",
                                                   u"FieldName=", u"FieldNameDT=", u"FieldNameST="};

std::vector<std::u16string> Join(std::vector<std::u16string> a, const std::vector<std::u16string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a choice as a browser would hand it over. The display name differs from the browse name
// by " (shown)", so that a mix-up of the two shows in the stored attributes.
UATagChoice Variable(const char* browseName, opcua::NodeId node, const char16_t* folder = u"Objects\\Plant\\") {
  UATagChoice c;
  c.Folder = folder;
  c.Reference.nodeClass = opcua::NodeClass::Variable;
  c.Reference.browseName = {node.namespaceIndex, browseName};
  c.Reference.nodeId.nodeId = std::move(node);
  c.Reference.displayName = {"", std::string(browseName) + " (shown)"};
  return c;
}

// googletest makes a new fixture for each test, so a test starts with an empty root element. root_
// and the nodes from Server() point into the tree that doc_ holds.
class ServerTagsEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = MakeConfigTree();
    root_ = doc_->AddElement(lo::kQiroOPC);
  }
  ConfigNode* Server(const char16_t* kind) {
    ConfigNode* s = root_->AddElement(kind);
    s->AddElement(lo::kConnectionParams);
    return s;
  }

  ConfigNodePtr doc_;
  ConfigNode* root_ = nullptr;
  // The highest tag number in use. The Add functions number new tags from it and move it on, so
  // with 7 here the first new tag gets 8.
  int32_t highest_ = 7;
};

// The number that opens a choice is the array's element count, 0 for a single tag. Names are
// compared without regard to case, but single tags and arrays separately: choice 3 repeats choice
// 1, and choice 4 repeats choice 2 even with 2 elements instead of 3, while choice 5 is a single
// tag named like the array and counts as new. The three new tags take 8, 9 and 10; the repeats are
// dropped without being listed in refused.
TEST_F(ServerTagsEditTest, DaTagsAndArraysWithTheirAttributesInOrder) {
  ConfigNode* server = Server(lo::kOPCDAServer);
  TagAddResult r = AddDaTags(server,
                             {{0, u"Plant\\", u"Plant.Temp"},
                              {3, u"Plant\\", u"Plant.Levels"},
                              {0, u"", u"plant.temp"},            // the same item again, other case
                              {2, u"", u"PLANT.LEVELS"},          // the same array again
                              {0, u"Pumps\\", u"Plant.Levels"}},  // an array's name as a single value
                             highest_);
  ASSERT_EQ(r.added.size(), 3u);
  EXPECT_TRUE(r.refused.empty());
  EXPECT_EQ(highest_, 10);
  EXPECT_EQ(Attributes(r.added[0]), Join({u"TagId=8", u"Name=Plant.Temp", u"browseFolder=Plant\\"}, kEmptyBinding));
  EXPECT_EQ(std::u16string(r.added[1]->GetName()), lo::kOPCDAArrayTag);
  EXPECT_EQ(Attributes(r.added[1]),
            (std::vector<std::u16string>{u"TagId=9", u"Name=Plant.Levels", u"browseFolder=Plant\\"}));
  // The binding sits on the elements, numbered from 0, and not on the array tag, whose own
  // attributes end with browseFolder.
  std::vector<const ConfigNode*> elems = Elements(r.added[1]);
  ASSERT_EQ(elems.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(elems[size_t(i)]->GetName()), lo::kOPCDAArrayElem);
    EXPECT_EQ(Attributes(elems[size_t(i)]), Join({u"ElemIndex=" + text::FormatInt(i)}, kEmptyBinding));
  }
  EXPECT_EQ(Attributes(r.added[2])[0], u"TagId=10");
  EXPECT_EQ(Elements(server).size(), 4u);  // ConnectionParams and the three

  // Nothing new: no numbers are used.
  EXPECT_TRUE(AddDaTags(server, {{0, u"", u"PLANT.TEMP"}}, highest_).added.empty());
  EXPECT_EQ(highest_, 10);
}

TEST_F(ServerTagsEditTest, DaArrayCountStaysWithinTheLimit) {
  // A request for too many elements still adds the tag; its elements are cut to kMaxArrayCount.
  TagAddResult r = AddDaTags(Server(lo::kOPCDAServer), {{5000, u"", u"Big"}}, highest_);
  ASSERT_EQ(r.added.size(), 1u);
  EXPECT_EQ(Elements(r.added[0]).size(), size_t(kMaxArrayCount));
}

TEST_F(ServerTagsEditTest, UaVariablesWithTheirIdentifiers) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  opcua::Guid guid;
  // The top bit is set to show that this part is stored as a signed number: 0xDEADBEEF is
  // 3735928559, and less 2^32 that is -559038737. The 16-bit parts stay positive, 4660 and 43981.
  guid.data1 = 0xDEADBEEF;
  guid.data2 = 0x1234;
  guid.data3 = 0xABCD;
  // Read as UTF-16 units, low byte first, these are 0041, 0442, 0000 and 0043. The text ends at
  // the zero unit, so identifierData4 gets two characters and the last unit is not stored.
  guid.data4 = {0x41, 0x00, 0x42, 0x04, 0x00, 0x00, 0x43, 0x00};
  // Made like the variables and then given another node class, so that the class alone can be the
  // reason for skipping them.
  UATagChoice object = Variable("Plant", opcua::NodeId::makeNumeric(2, 5));
  object.Reference.nodeClass = opcua::NodeClass::Object;
  UATagChoice method = Variable("Start", opcua::NodeId::makeNumeric(2, 6));
  method.Reference.nodeClass = opcua::NodeClass::Method;
  TagAddResult r = AddUaTags(
      server,
      {Variable("Temp", opcua::NodeId::makeNumeric(2, 1001)), object, method,
       Variable("Давление", opcua::NodeId::makeString(3, "Plant/Давление"), u""),
       Variable("Raw", opcua::NodeId::makeByteString(1, "\x01\x7F")), Variable("Id", opcua::NodeId::makeGuid(4, guid)),
       Variable("Big", opcua::NodeId::makeNumeric(2, 0xFFFFFFF0u))},
      highest_);
  // A node that is no variable is passed over in silence: it is not in refused and takes no
  // number, so the five variables move the highest number from 7 to 12.
  EXPECT_TRUE(r.refused.empty());
  ASSERT_EQ(r.added.size(), 5u);  // the object and the method are skipped
  EXPECT_EQ(Attributes(r.added[0]),
            Join({u"TagId=8", u"browseName=Temp", u"namespaceIndex=2", u"displayName=Temp (shown)", u"identifierType=0",
                  u"identifierNumeric=1001", u"browseFolder=Objects\\Plant\\"},
                 kEmptyBinding));
  EXPECT_EQ(Attributes(r.added[1]),
            Join({u"TagId=9", u"browseName=Давление", u"namespaceIndex=3", u"displayName=Давление (shown)",
                  u"identifierType=3", u"identifierString=Plant/Давление", u"browseFolder="},
                 kEmptyBinding));
  EXPECT_EQ(std::u16string(r.added[2]->GetAttribute(lo::kIdentifierString)), u"\x01\x7F");
  EXPECT_EQ(std::u16string(r.added[2]->GetAttribute(lo::kIdentifierType)), u"5");
  std::vector<std::u16string> g = Attributes(r.added[3]);
  // TagId, browseName, namespaceIndex, displayName and identifierType fill positions 0 to 4, so
  // the GUID's four parts are at 5 to 8.
  EXPECT_EQ(std::vector<std::u16string>(g.begin() + 5, g.begin() + 9),
            (std::vector<std::u16string>{u"identifierData1=-559038737", u"identifierData2=4660",
                                         u"identifierData3=43981", u"identifierData4=A\u0442"}));
  EXPECT_EQ(std::u16string(r.added[4]->GetAttribute(lo::kIdentifierNumeric)), u"-16");  // as "%d"
  EXPECT_EQ(highest_, 12);
}

// A node already a tag is refused with its browse name; the others still come.
TEST_F(ServerTagsEditTest, UaDuplicatesAreRefusedByNameNamespaceTypeAndIdentifier) {
  ConfigNode* server = Server(lo::kOPCUAServer);
  opcua::Guid a, b;
  a.data1 = 1;
  b.data1 = 2;
  TagAddResult first =
      AddUaTags(server,
                {Variable("Temp", opcua::NodeId::makeNumeric(2, 1001)),
                 Variable("Level", opcua::NodeId::makeString(2, "Plant.Level")),
                 Variable("Id", opcua::NodeId::makeGuid(2, a)), Variable("Empty", opcua::NodeId::makeString(2, ""))},
                highest_);
  ASSERT_EQ(first.added.size(), 4u);
  // Seven choices split into three refused and four added. Another number, namespace or identifier
  // type is enough to make a node new, while upper and lower case make no difference in browse
  // names and string identifiers.
  TagAddResult again = AddUaTags(server,
                                 {Variable("TEMP", opcua::NodeId::makeNumeric(2, 1001)),           // same
                                  Variable("Temp", opcua::NodeId::makeNumeric(2, 1002)),           // other number
                                  Variable("Temp", opcua::NodeId::makeNumeric(3, 1001)),           // other namespace
                                  Variable("level", opcua::NodeId::makeString(2, "PLANT.LEVEL")),  // same
                                  Variable("Level", opcua::NodeId::makeByteString(2, "Plant.Level")),  // other type
                                  Variable("Id", opcua::NodeId::makeGuid(2, b)),                       // GUIDs: same
                                  Variable("Empty", opcua::NodeId::makeString(2, ""))},  // empty: never same
                                 highest_);
  // The names come in the order of the choices and in their new spelling, "TEMP" and not the
  // stored "Temp".
  EXPECT_EQ(again.refused, (std::vector<std::u16string>{u"TEMP", u"level", u"Id"}));
  EXPECT_EQ(again.added.size(), 4u);
}

TEST_F(ServerTagsEditTest, StringIdentifiersRoundTripThroughTheAnsiCodePage) {
  // The first eight bytes spell "Давление" in Windows-1251. 98 has no character there; it becomes
  // the control code U+0098 and turns back into 98, so no byte is lost.
  const std::string bytes = "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5\x98";
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  TagAddResult r =
      AddUaTags(Server(lo::kOPCUAServer), {Variable("B", opcua::NodeId::makeByteString(1, bytes))}, highest_);
  ASSERT_EQ(r.added.size(), 1u);
  std::u16string stored = r.added[0]->GetAttribute(lo::kIdentifierString);
  EXPECT_EQ(stored, u"Давление\u0098");
  EXPECT_EQ(text::Utf16ToAnsi(stored), bytes);
  // The code page is a shared setting. It goes back to UTF-8 because the next test asserts that it
  // finds it so.
  text::SetAnsiCodePage(text::CodePage::Utf8);
}

// Under the default code page (UTF-8) a byte-string identifier that is no
// text there, or holds a NUL byte, would be stored as other bytes: it is
// refused and named; every stored one reads back as the node's bytes.
TEST_F(ServerTagsEditTest, ByteStringIdentifiersThatCannotBeStoredAreRefused) {
  // The refusals below depend on this: under Windows-1251, for one, the bytes of the first case
  // would be readable text.
  ASSERT_EQ(text::GetAnsiCodePage(), text::CodePage::Utf8);
  struct Case {
    const char* browseName;
    std::string bytes;
    const char16_t* refusedAs;  // null: added
  };
  // The lengths are written out because a plain literal would end at its first NUL, and "a\0b"
  // would arrive as one byte. FF starts no UTF-8 character, and D0 is a lead byte with nothing
  // after it. An empty identifier can be stored.
  const Case cases[] = {
      {"Raw", std::string("\xFF\x10\x80\xC3", 4), u"FF 10 80 C3"},
      {"Nul", std::string("a\0b", 3), u"61 00 62"},
      {"Cut", std::string("\xD0", 1), u"D0"},  // half a character
      {"Ctrl", "\x01\x7F", nullptr},
      {"Text", "Давление", nullptr},
      {"Empty", "", nullptr},
  };
  ConfigNode* server = Server(lo::kOPCUAServer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browseName);
    TagAddResult r = AddUaTags(server, {Variable(c.browseName, opcua::NodeId::makeByteString(1, c.bytes))}, highest_);
    if (c.refusedAs) {
      EXPECT_TRUE(r.added.empty());
      ASSERT_EQ(r.unstorable.size(), 1u);
      EXPECT_EQ(r.unstorable[0].browseName, text::Utf8ToUtf16(c.browseName));
      EXPECT_EQ(r.unstorable[0].bytes, c.refusedAs);
      continue;
    }
    EXPECT_TRUE(r.unstorable.empty());
    ASSERT_EQ(r.added.size(), 1u);
    // Builds the node again from the stored text and compares its bytes, which proves more than a
    // look at the text.
    std::optional<opcua::NodeId> node =
        opcua::UaTagNodeId(lo::kIdentifierByteStringType, 1, 0, r.added[0]->GetAttribute(lo::kIdentifierString));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, c.bytes);
  }
  // A long one is named by its first 32 bytes.
  TagAddResult longer =
      AddUaTags(server, {Variable("Long", opcua::NodeId::makeByteString(1, std::string(40, '\xFF')))}, highest_);
  ASSERT_EQ(longer.unstorable.size(), 1u);
  // A byte takes two digits and a space, less the space after the last one: 32 * 3 - 1 = 95. The
  // closing " ..." adds 4, so 40 bytes are named in 99 characters.
  EXPECT_EQ(longer.unstorable[0].bytes.size(), 32u * 3 - 1 + 4);
  EXPECT_TRUE(longer.unstorable[0].bytes.ends_with(u"FF ..."));
  // A string identifier is stored as before.
  TagAddResult text = AddUaTags(server, {Variable("S", opcua::NodeId::makeString(1, "\xFF"))}, highest_);
  EXPECT_EQ(text.added.size(), 1u);
  EXPECT_TRUE(text.unstorable.empty());
}

TEST_F(ServerTagsEditTest, RestReadingsWithTheirDefaults) {
  ConfigNode* server = Server(lo::kOPCRESTServer);
  // A choice opens with TypeId and PlaceId. The pair identifies a reading, and FullName joins it
  // the other way round: type 4 at place 12 is "12:4". The second choice has the same pair under
  // another name and is dropped, so the highest number goes from 7 to 9.
  TagAddResult r = AddRestTags(server,
                               {{4, 12, u"Температура", u"T", u"°C", u"Котельная\\Вход\\"},
                                {4, 12, u"Again", u"A", u"", u""},
                                {5, 12, u"Давление", u"P", u"бар", u""}},
                               highest_);
  ASSERT_EQ(r.added.size(), 2u);
  EXPECT_EQ(Attributes(r.added[0]),
            Join(Join({u"TagId=8", u"PlaceId=12", u"TypeId=4", u"FullName=12:4", u"Name=Температура", u"ShortName=T",
                       u"Mes=°C", u"browseFolder=Котельная\\Вход\\"},
                      kEmptyBinding),
                 {u"SubscriptionType=1", u"RefreshRate=60000"}));
  EXPECT_EQ(std::u16string(r.added[1]->GetAttribute(lo::kFullName)), u"12:5");
  EXPECT_EQ(highest_, 9);
}

// New tags in a layer whose numbers are in use on another server (single
// tags and an array tag's own number): never a number below 1 or one in use.
struct NewTagIdCase {
  // Also the suffix of the test's name, so it must be unique in the table and have no spaces.
  const char* name;
  std::vector<int32_t> used;
  int32_t arrayTagId;  // 0: no array tag
  // The highest number as the caller knows it. It may lag behind the document: the second case
  // says 7 while an array tag already has 8.
  int32_t highest;
  std::vector<int32_t> given;
  int32_t highestAfter;
};
// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const NewTagIdCase& c, std::ostream* os) { *os << c.name; }

class NewTagIds : public ServerTagsEditTest, public ::testing::WithParamInterface<NewTagIdCase> {};

// The numbers in use sit on a DA server and the new tags go to a REST server, so the search has to
// look beyond the server it adds to. Two readings come in one call, because the second must also
// avoid the number just given to the first.
TEST_P(NewTagIds, AreFreeAndPositive) {
  const NewTagIdCase& c = GetParam();
  ConfigNode* other = Server(lo::kOPCDAServer);
  for (int32_t id : c.used) other->AddElement(lo::kOPCDATag)->SetAttributeInt(lo::kTagId, id);
  if (c.arrayTagId) other->AddElement(lo::kOPCDAArrayTag)->SetAttributeInt(lo::kTagId, c.arrayTagId);
  highest_ = c.highest;
  TagAddResult r =
      AddRestTags(Server(lo::kOPCRESTServer), {{1, 1, u"A", u"a", u"", u""}, {2, 1, u"B", u"b", u"", u""}}, highest_);
  std::vector<int32_t> given;
  for (const ConfigNode* tag : r.added) given.push_back(tag->GetAttributeInt(lo::kTagId, 0));
  EXPECT_EQ(given, c.given);
  EXPECT_EQ(highest_, c.highestAfter);
  EXPECT_FALSE(r.noFreeTagId);
}

constexpr int32_t kTop = INT32_MAX;
// In the second case 8 follows 7 but belongs to the array, so 9 and 10 are given. In the third
// nothing lies above INT32_MAX, so the search goes on from 1, passes 1 and 2 and gives 3 and 4,
// while the highest number stays as it is. In the fourth the first tag gets INT32_MAX and the
// second the lowest free number, 1.
INSTANTIATE_TEST_SUITE_P(
    Table, NewTagIds,
    ::testing::Values(NewTagIdCase{"AboveTheHighest", {3, 7}, 0, 7, {8, 9}, 9},
                      NewTagIdCase{"PastAnArrayTagsOwnNumber", {7}, 8, 7, {9, 10}, 10},
                      NewTagIdCase{"LowestFreeAfterTheLargest", {1, 2, kTop}, 0, kTop, {3, 4}, kTop},
                      NewTagIdCase{"TheLargestThenTheLowestFree", {kTop - 1}, 0, kTop - 1, {kTop, 1}, kTop}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTagsEditTest, QuestionNames) {
  ConfigNode* da = Server(lo::kOPCDAServer);
  da->FindChild(kFindElements, lo::kConnectionParams)->SetAttribute(lo::kProgID, u"Qiro.Sim.1");
  ConfigNode* ua = Server(lo::kOPCUAServer);
  ua->FindChild(kFindElements, lo::kConnectionParams)->SetAttribute(lo::kServerUrl, u"opc.tcp://127.0.0.1:4840");
  EXPECT_EQ(ServerQuestionName(da), u"Qiro.Sim.1");
  EXPECT_EQ(ServerQuestionName(ua), u"opc.tcp://127.0.0.1:4840");
  // This server is added without ConnectionParams, which gives an empty name and no failure.
  EXPECT_EQ(ServerQuestionName(root_->AddElement(lo::kOPCRESTServer)), u"");

  ConfigNode* uaTag = ua->AddElement(lo::kOPCUATag);
  uaTag->SetAttribute(lo::kBrowseFolder, u"Objects\\Plant\\");
  uaTag->SetAttribute(lo::kDisplayName, u"Давление");
  EXPECT_EQ(TagQuestionName(uaTag), u"Objects\\Plant\\Давление");
  ConfigNode* daTag = da->AddElement(lo::kOPCDATag);
  daTag->SetAttribute(lo::kName, u"Plant.Temp");
  EXPECT_EQ(TagQuestionName(daTag), u"Plant.Temp");  // its tree text, not an empty display name
  EXPECT_TRUE(IsDeletableTag(daTag));
  EXPECT_FALSE(IsDeletableTag(da->AddElement(lo::kOPCDAArrayTag)->AddElement(lo::kOPCDAArrayElem)));
}

TEST_F(ServerTagsEditTest, ClearRemovesExactlyTheBinding) {
  ConfigNode* tag = Server(lo::kOPCUAServer)->AddElement(lo::kOPCUATag);
  // The same value everywhere makes the result depend on the names alone. Clearing reaches beyond
  // the attributes of kEmptyBinding: the read mode and the theme, write, history and statistics
  // switches go too, while the tag's identity and its two intervals stay.
  for (const char16_t* name : {lo::kTagId,
                               lo::kBrowseName,
                               lo::kNamespaceIndex,
                               lo::kDisplayName,
                               lo::kIdentifierType,
                               lo::kIdentifierNumeric,
                               lo::kBrowseFolder,
                               lo::kQiroID,
                               lo::kDestType,
                               lo::kBaseID,
                               lo::kQueryIndex,
                               lo::kFieldName,
                               lo::kFieldNameDT,
                               lo::kFieldNameST,
                               lo::kSubscriptionType,
                               lo::kRefreshRate,
                               lo::kUpdateTheme,
                               lo::kAlwaysWriteData,
                               lo::kWriteHist,
                               lo::kWriteOnlyStats,
                               lo::kStatsFunc,
                               lo::kStatsWriteInterval})
    tag->SetAttribute(name, u"1");
  // AddAttributeText adds another attribute even if the name exists. Clearing that stopped at the
  // first match would leave QiroID=2 in the list below.
  tag->AddAttributeText(lo::kQiroID, u"2");  // a second one of a name
  ClearTagBinding(tag);
  EXPECT_EQ(Attributes(tag),
            (std::vector<std::u16string>{u"TagId=1", u"browseName=1", u"namespaceIndex=1", u"displayName=1",
                                         u"identifierType=1", u"identifierNumeric=1", u"browseFolder=1",
                                         u"RefreshRate=1", u"StatsWriteInterval=1"}));
}

}  // namespace
}  // namespace qiro::admin
