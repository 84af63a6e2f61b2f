// Browsing into the tree, the flat list and the property cache.
#include <memory>
#include <string>

#include "dabridge/tests/BridgeTesting.h"
#include "platform/com/Memory.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcda::testing {
namespace {

// The tree as text: one line per node, indented by depth, with attributes.
void Describe(const ConfigNode* node, int depth, std::string& out) {
  // Only what lies below `node` is printed, so the root itself never appears in the text.
  for (const ConfigNode* c = node->firstChild; c; c = c->nextSibling) {
    // Attributes hang in the same child list as leaves and branches. They are passed over here and
    // printed on the line of the node that owns them.
    if (c->kind == kConfigAttribute) continue;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + text::Utf16ToUtf8(c->GetName()) + " " +
           text::Utf16ToUtf8(c->GetValue());
    for (const ConfigNode* a = c->firstChild; a; a = a->nextSibling) {
      if (a->kind == kConfigAttribute)
        out += " " + text::Utf16ToUtf8(a->GetName()) + "=" + text::Utf16ToUtf8(a->GetValue());
    }
    out += "\n";
    Describe(c, depth + 1, out);
  }
}

std::string Tree(int32_t server) {
  ConfigNode* root = nullptr;
  // The call answers 0 with or without a tree, so the pointer has to tell the two apart. A root
  // left null gives the same empty text as a root without children.
  EXPECT_EQ(opcGetTreeAddressSpace(server, &root), 0);
  std::string out;
  if (root) Describe(root, 0, out);
  return out;
}

// On each level the leaves come before the branches. A leaf shows its short name and its full item
// ID, so y1 below X and Y has the ID X.Y.y1, while a branch carries no attributes.
constexpr const char* kPlantTree =
    "OPC_LEAF A ItemID=A ItemArray=0\n"
    "OPC_LEAF B ItemID=B ItemArray=0\n"
    "OPC_BRANCH X\n"
    "  OPC_LEAF x1 ItemID=X.x1 ItemArray=0\n"
    "  OPC_BRANCH Y\n"
    "    OPC_LEAF y1 ItemID=X.Y.y1 ItemArray=0\n"
    "OPC_BRANCH W\n"
    "OPC_BRANCH Z\n";

TEST_F(BridgeTest, HierarchicalSpaceBecomesTheTree) {
  int32_t server = ConnectLocal();
  // Forgets the calls made while connecting, so the check for property queries below covers the
  // load alone.
  sim().ClearCalls();
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  // W cannot be entered and stays empty; Z after it is still built right.
  EXPECT_EQ(Tree(server), kPlantTree);
  ConfigNode* root = nullptr;
  opcGetTreeAddressSpace(server, &root);
  EXPECT_EQ(root->kind, kConfigPlain);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->GetName()), "");
  EXPECT_TRUE(sim().Calls("QueryAvailableProperties").empty()) << "no properties without the flag";

  // A second load gives the same tree, not a doubled one.
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  EXPECT_EQ(Tree(server), kPlantTree);
  // A hierarchical load fills the tree only; the flat list behind this count stays empty.
  EXPECT_EQ(opcGetItemsCount(server), 0);
}

TEST_F(BridgeTest, AnErrorOnOneLevelSkipsOnlyThatLevel) {
  int32_t server = ConnectLocal();
  // The fault hits the listing of items inside X. The node X was already made by its parent level
  // and stays, but x1 and the whole of Y below it are lost. W and Z still follow, and the load
  // reports 1.
  sim().AddFault({.method = "BrowseOPCItemIDs", .hr = E_FAIL, .subject = u"X"});
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  EXPECT_EQ(Tree(server),
            "OPC_LEAF A ItemID=A ItemArray=0\n"
            "OPC_LEAF B ItemID=B ItemArray=0\n"
            "OPC_BRANCH X\n"
            "OPC_BRANCH W\n"
            "OPC_BRANCH Z\n");
  EXPECT_TRUE(Logged(u" Try com_error: Unspecified error. : ErrorCode = 0x80004005"));
}

TEST_F(BridgeTest, AServerWithoutBrowsingGivesNoTree) {
  opcdasim::SimConfig config = opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig);
  config.servers[0].browse = false;
  // Replaces the configuration from SetUp before connecting, so the connection is made to the
  // server without browsing.
  sim().Load(config);
  int32_t server = ConnectLocal();
  ASSERT_EQ(server, 0);
  TakeLog();
  EXPECT_EQ(opcLoadAddressSpace(server), 0);
  EXPECT_TRUE(Logged(u" Get IOPCBrowseServerAddressSpace failed: 0x80004002"));
  EXPECT_EQ(log_.back(), u" Complete processing load address space ");
  // No tree was built, yet asking for it still answers 0, which Tree checks on the way.
  EXPECT_EQ(Tree(server), "");
}

// A server with more items than a browse takes: the leaves of one branch
// fill the tree, and the stop is logged once, not once per level left.
TEST_F(BridgeTest, TheNodeCapStopsTheBrowseWithOneLine) {
  opcdasim::SimConfig config = opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig);
  // A copy of the space is extended and then put back into the configuration, so the object that
  // `space` pointed to before stays as it was.
  auto space = std::make_shared<opcdasim::SpaceSpec>(*config.servers[0].space);
  opcdasim::BranchSpec huge{u"Huge", true, {}, {}};
  for (int i = 0; i < 100000; ++i) huge.items.push_back({u"i" + text::Utf8ToUtf16(std::to_string(i)), {}});
  opcdasim::BranchSpec outer{u"Outer", true, {}, {}};
  outer.branches.push_back(std::move(huge));
  outer.branches.push_back({u"After", true, {}, {}});
  // Put in front of the plant's own branches, so that the cap is reached inside Huge while After,
  // X, W and Z are still to come.
  space->root.branches.insert(space->root.branches.begin(), std::move(outer));
  config.servers[0].space = space;
  sim().Load(config);
  int32_t server = ConnectLocal();
  TakeLog();
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  size_t stops = 0;
  // The comparison counts as 1 for a matching line and 0 otherwise, which makes the sum the number
  // of stop lines.
  for (const std::u16string& line : log_) stops += line == u" Browse stopped: too many items";
  EXPECT_EQ(stops, 1u);
  const std::string tree = Tree(server);
  EXPECT_NE(tree.find("OPC_BRANCH Outer\n  OPC_BRANCH Huge\n    OPC_LEAF i0 "), std::string::npos);
  // After is the next sibling of Huge and X the next sibling of Outer. With both missing, the stop
  // is shown to hold on each level the browse returns to.
  EXPECT_EQ(tree.find("OPC_BRANCH After"), std::string::npos);
  EXPECT_EQ(tree.find("OPC_BRANCH X"), std::string::npos) << "nothing after the cap";
}

TEST_F(BridgeTest, FlatSpaceFillsTheFlatList) {
  int32_t server = ConnectLocal(u"Qiro.SimDA.Flat.1");
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  EXPECT_EQ(Tree(server),
            "OPC_LEAF Flow ItemID=Flow ItemArray=0\n"
            "OPC_LEAF Level ItemID=Level ItemArray=0\n"
            "OPC_LEAF Pump.Run ItemID=Pump.Run ItemArray=0\n");
  ASSERT_EQ(opcGetItemsCount(server), 3);
  // A marker that is never dereferenced. After a success it must have been replaced by a real
  // string; after a failure it must still be there.
  BSTR name = reinterpret_cast<BSTR>(0x7);
  ASSERT_EQ(opcGetItemName(server, 2, &name), -1);
  EXPECT_EQ(com::BstrView(name), u"Pump.Run");
  SysFreeString(name);
  name = reinterpret_cast<BSTR>(0x7);
  // With three items the valid indexes are 0 to 2, so 3 and -1 are the nearest values outside on
  // either side.
  EXPECT_EQ(opcGetItemName(server, 3, &name), 0);
  EXPECT_EQ(opcGetItemName(server, -1, &name), 0);
  EXPECT_EQ(name, reinterpret_cast<BSTR>(0x7));
}

TEST_F(BridgeTest, FlatLoadKeepsTheLeavesBeforeARaisedError) {
  int32_t server = ConnectLocal(u"Qiro.SimDA.Flat.1");
  // The node for Level is made before its item ID is asked for. The raised error therefore leaves
  // Level without attributes, ends the load before Pump.Run and gives 0, yet both nodes made so
  // far are kept and counted.
  sim().AddFault({.method = "GetItemID", .hr = E_FAIL, .subject = u"Level"});
  EXPECT_EQ(opcLoadAddressSpace(server), 0);
  EXPECT_TRUE(Logged(u" Try com_error: Unspecified error. : ErrorCode = 0x80004005"));
  EXPECT_EQ(Tree(server),
            "OPC_LEAF Flow ItemID=Flow ItemArray=0\n"
            "OPC_LEAF Level\n");
  EXPECT_EQ(opcGetItemsCount(server), 2);
}

TEST_F(BridgeTest, AFailedPropertyReadLosesOnlyThatItem) {
  int32_t server = ConnectLocal(u"Qiro.SimDA.Flat.1");
  ASSERT_EQ(opcUseTagProperties(server, 1), 1);
  // Unlike a failing GetItemID, this error does not end the load: Level is left with no
  // properties, while Pump.Run after it still gets its six.
  sim().AddFault({.method = "GetItemProperties", .hr = E_FAIL, .subject = u"Level"});
  TakeLog();
  ASSERT_EQ(opcLoadAddressSpace(server), 1);
  EXPECT_TRUE(Logged(u" Call GetItemProperties failed: 0x80004005"));
  for (const std::u16string& line : log_) EXPECT_FALSE(line.starts_with(u" Try com_error")) << "tested, not raised";
  EXPECT_EQ(opcGetItemPropCount(server, u"Level"), 0);
  EXPECT_EQ(opcGetItemPropCount(server, u"Flow"), 6);
  EXPECT_EQ(opcGetItemPropCount(server, u"Pump.Run"), 6);
}

TEST_F(BridgeTest, FailedPropertiesAreKeptOnlyByAFlatLoad) {
  // Level's "High EU" (102) answers an error.
  int32_t flat = ConnectLocal(u"Qiro.SimDA.Flat.1");
  ASSERT_EQ(opcUseTagProperties(flat, 1), 1);
  EXPECT_TRUE(Logged(u" Set use IOPCItemProperties: 0x1"));
  ASSERT_EQ(opcLoadAddressSpace(flat), 1);
  // Eight entries are the seven readable properties and the failed 102, which sits last at index
  // 7. The direct query below drops 102 and so ends with 100 at index 6.
  EXPECT_EQ(opcGetItemPropCount(flat, u"Level"), 8);
  EXPECT_EQ(opcGetItemPropId(flat, u"Level", 7), 102);

  int32_t direct = ConnectLocal(u"Qiro.SimDA.Flat.1");
  EXPECT_EQ(opcGetItemProperties(direct, u"Level"), 7);
  EXPECT_EQ(opcGetItemPropId(direct, u"Level", 6), 100);

  // The same on a hierarchical server: A's "Item Description" (101) fails.
  int32_t tree = ConnectLocal();
  ASSERT_EQ(opcUseTagProperties(tree, 1), 1);
  ASSERT_EQ(opcLoadAddressSpace(tree), 1);
  // A loses its failed 101 here, so a hierarchical load keeps the same seven entries that a direct
  // query gives.
  EXPECT_EQ(opcGetItemPropCount(tree, u"A"), 7);
  EXPECT_TRUE(Logged(u" Call IOPCItemProperties->QueryAvailableProperties HRESULT = 0x0"));
  // 0x1 is S_FALSE: the call as a whole succeeded, but at least one property has an error of its
  // own.
  EXPECT_TRUE(Logged(u" Call IOPCItemProperties->GetItemProperties HRESULT = 0x1"));
}

TEST_F(BridgeTest, PropertyCacheAnswersWithoutTheServer) {
  int32_t server = ConnectLocal();
  EXPECT_EQ(opcGetItemPropCount(server, u"A"), 0) << "not cached yet";
  EXPECT_EQ(opcGetItemProperties(server, u"A"), 7);
  // With the record emptied after the first query, a query seen below could only come from the
  // repeated call.
  sim().ClearCalls();
  EXPECT_EQ(opcGetItemProperties(server, u"A"), 7);
  EXPECT_TRUE(sim().Calls("QueryAvailableProperties").empty());

  // A failure before storing leaves no entry: the next call asks again.
  sim().AddFault({.method = "QueryAvailableProperties", .hr = E_FAIL, .times = 1});
  EXPECT_EQ(opcGetItemProperties(server, u"B"), 0);
  EXPECT_TRUE(Logged(u" Call QueryAvailableProperties failed: 0x80004005"));
  EXPECT_EQ(opcGetItemProperties(server, u"B"), 6);

  BSTR description = nullptr;
  // 0 is returned for a written description as well as for a bad index below, so only the output
  // tells them apart.
  EXPECT_EQ(opcGetItemPropDescription(server, u"A", 6, &description), 0);
  EXPECT_EQ(com::BstrView(description), u"EU Units");
  SysFreeString(description);

  // Accessors outside the entry write nothing.
  description = reinterpret_cast<BSTR>(0x9);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 5;
  // A has seven properties, at indexes 0 to 6; -1 and 7 lie just outside.
  for (int32_t index : {-1, 7}) {
    EXPECT_EQ(opcGetItemPropId(server, u"A", index), -1);
    EXPECT_EQ(opcGetItemPropDescription(server, u"A", index, &description), 0);
    EXPECT_EQ(opcGetItemPropValue(server, u"A", index, &v), 0);
  }
  EXPECT_EQ(description, reinterpret_cast<BSTR>(0x9));
  EXPECT_EQ(v.lVal, 5);

  // Two copies of a BSTR value are independent of each other and the cache.
  VARIANT first, second;
  VariantInit(&first);
  VariantInit(&second);
  ASSERT_EQ(opcGetItemPropValue(server, u"A", 6, &first), 0);
  ASSERT_EQ(opcGetItemPropValue(server, u"A", 6, &second), 0);
  ASSERT_EQ(first.vt, VT_BSTR);
  EXPECT_NE(first.bstrVal, second.bstrVal);
  // Frees the first copy while the second is still in use. Had they shared a string, the next
  // check would read freed memory. The third read then shows that the cached value outlived both.
  VariantClear(&first);
  EXPECT_EQ(com::BstrView(second.bstrVal), u"m3/h");
  VariantClear(&second);
  ASSERT_EQ(opcGetItemPropValue(server, u"A", 6, &second), 0);
  EXPECT_EQ(com::BstrView(second.bstrVal), u"m3/h");
  VariantClear(&second);
}

}  // namespace
}  // namespace qiro::opcda::testing
