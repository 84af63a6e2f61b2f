// The configuration tree's records and lookups without a display: records
// owned by their items, lookups by record and by element, browse-folder
// paths and the item texts of servers and tags.
#include <gtest/gtest.h>

#include "admin/tree/TreeModel.h"
#include "common/doc/ConfigReader.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using text::U;
using text::Utf16ToUtf8;

// A text that is not read fails the calling test but still returns the document. Pointers taken
// with Child are good only while that document lives.
ConfigNodePtr Parse(std::string_view utf8) {
  ConfigNodePtr doc = MakeConfigTree();
  const std::u16string t = U(utf8);
  EXPECT_EQ(ParseConfigText(doc.get(), t.data(), int64_t(t.size())), 1);
  return doc;
}

// Counts elements only: `index--` runs just for them, so nodes of other kinds do not shift the
// index. With index 1 over text, element, element, the first element lowers it to 0 and the second
// ends the loop. Null when there are too few elements.
ConfigNode* Child(const ConfigNode* parent, int index) {
  ConfigNode* c = parent->firstChild;
  while (c && (c->kind != kConfigElement || index-- > 0)) c = c->nextSibling;
  return c;
}

// CountedItem objects alive now; a return to 0 shows that each record was deleted along with its
// item.
int liveRecords = 0;
struct CountedItem : CTreeItem {
  CountedItem() : CTreeItem(kTreeServiceParams, u"counted") { ++liveRecords; }
  ~CountedItem() override { --liveRecords; }
};

// Gives each test its own window with an empty tree whose items already own their records.
class TreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateEx(0, u"Frame", u"", WS_VISIBLE, RECT{0, 0, 400, 400}, nullptr, 0));
    ASSERT_TRUE(tree_.Create(WS_VISIBLE | TVS_HASBUTTONS, RECT{0, 0, 300, 300}, &window_, 1128));
    OwnTreeItemRecords(tree_);
  }
  // Runs before the members are destroyed, so the records go while window and tree still exist. A
  // document local to the test is already gone by then, so a record's destructor must not touch
  // its element.
  void TearDown() override { tree_.DeleteAllItems(); }

  // Every item's text, depth first, children in braces.
  std::string Shape(HTREEITEM item = nullptr) {
    // Each level of the recursion has its own string, so the comma below separates siblings only,
    // and a leaf gets no braces.
    std::string out;
    for (HTREEITEM i = item ? tree_.GetChildItem(item) : tree_.GetRootItem(); i; i = tree_.GetNextSiblingItem(i)) {
      if (!out.empty()) out += ",";
      out += Utf16ToUtf8(tree_.GetItemText(i).view());
      if (tree_.GetChildItem(i)) out += "{" + Shape(i) + "}";
    }
    return out;
  }

  // Declared before the tree so that it is destroyed after it: the tree's parent outlives the
  // tree.
  CWnd window_;
  CTreeCtrl tree_;
};

TEST_F(TreeModelTest, ItemsOwnTheirRecords) {
  HTREEITEM a = InsertRecordItem(tree_, TVI_ROOT, std::make_unique<CountedItem>(), 0, 0, false);
  // A record one level down and a folder without a record: deleting `a` alone has to free both
  // counted records, and the folder adds nothing to the count.
  InsertRecordItem(tree_, a, std::make_unique<CountedItem>(), 0, 0, false);
  InsertFolderItem(tree_, a, u"folder");
  EXPECT_EQ(liveRecords, 2);
  EXPECT_EQ(RecordOf(tree_, a)->kind, kTreeServiceParams);
  tree_.DeleteItem(a);
  EXPECT_EQ(liveRecords, 0);
  EXPECT_EQ(tree_.GetCount(), 0u);
}

TEST_F(TreeModelTest, InsertedItemsCarryImagesMarkerAndCutText) {
  // 300 characters are more than an item shows, so the text has to come back cut to the limit.
  auto layer = std::make_unique<CTreeItemLayer>(std::u16string(300, u'x'), nullptr);
  HTREEITEM item = InsertRecordItem(tree_, TVI_ROOT, std::move(layer), kImageLayerClosed, kImageLayerClosed, true);
  int image = -1, selected = -1;
  tree_.GetItemImage(item, image, selected);
  EXPECT_EQ(image, kImageLayerClosed);
  EXPECT_EQ(selected, kImageLayerClosed);
  // The marker was asked for at insertion and holds although the item has no child yet.
  EXPECT_TRUE(tree_.ItemHasChildren(item));
  EXPECT_EQ(tree_.GetItemText(item).GetLength(), int(kTreeItemTextMax));
  HTREEITEM folder = InsertFolderItem(tree_, TVI_ROOT, u"F");
  tree_.GetItemImage(folder, image, selected);
  EXPECT_EQ(image, kImageFolder);
  EXPECT_EQ(selected, kImageFolderOpen);
  EXPECT_TRUE(tree_.ItemHasChildren(folder));
  EXPECT_EQ(RecordOf(tree_, folder), nullptr);
}

TEST_F(TreeModelTest, FindsItemsByRecordAndByElementInPreOrder) {
  // Three elements at the top level: 0 the layer, 1 the server with its tag inside, 2 the element
  // for the folder.
  ConfigNodePtr doc =
      Parse("<Layer>\n</Layer>\n<OPCDAServer>\n<OPCDATag>\n</OPCDATag>\n</OPCDAServer>\n<QiroOPC>\n</QiroOPC>");
  ConfigNode* layerElement = Child(doc.get(), 0);
  ConfigNode* server = Child(doc.get(), 1);
  ConfigNode* tag = Child(server, 0);
  ConfigNode* folderElement = Child(doc.get(), 2);

  auto layer = std::make_unique<CTreeItemLayer>(u"L", layerElement);
  // Taken before the move, because the tree owns the record afterwards; the pointer stays good as
  // long as the item does.
  CTreeItemLayer* layerRecord = layer.get();
  HTREEITEM layerItem = InsertRecordItem(tree_, TVI_ROOT, std::move(layer), 1, 1, true);
  auto folder = std::make_unique<CTreeItemOPCFolder>(kTreeServerFolder, u"F", layerRecord, folderElement);
  CTreeItemOPCFolder* folderRecord = folder.get();
  HTREEITEM folderItem = InsertRecordItem(tree_, layerItem, std::move(folder), 3, 4, true);
  // The record stores its parent's tree handle, so the items have to be inserted from the top
  // down.
  auto serverRecord = std::make_unique<CTreeItemOPCServer>(u"S", folderRecord, folderItem, server);
  CTreeItemOPCServer* serverPtr = serverRecord.get();
  HTREEITEM serverItem = InsertRecordItem(tree_, folderItem, std::move(serverRecord), 3, 4, true);
  // Puts an item without a record between server and tag, which the walks below have to pass
  // through.
  HTREEITEM browse = FindOrAddFolderPath(tree_, serverItem, u"A");
  HTREEITEM tagItem =
      InsertRecordItem(tree_, browse, std::make_unique<CTreeItemOPCTag>(u"T", serverPtr, browse, tag), 10, 10, false);
  // A second item bound to the same tag comes later in the walk.
  InsertRecordItem(tree_, TVI_ROOT, std::make_unique<CTreeItemOPCTag>(u"T2", serverPtr, nullptr, tag), 10, 10, false);

  EXPECT_EQ(FindItemByData(tree_, folderRecord), folderItem);
  EXPECT_EQ(FindItemByData(tree_, RecordOf(tree_, tagItem)), tagItem);
  // The browse folder's record is null as well, so a bare pointer comparison would wrongly return
  // that folder.
  EXPECT_EQ(FindItemByData(tree_, nullptr), nullptr);
  EXPECT_EQ(FindItemByNode(tree_, layerElement), layerItem);
  EXPECT_EQ(FindItemByNode(tree_, server), serverItem);
  // Two items are bound to this tag. T lies below the first root item and T2 is a later root item,
  // so pre-order meets T first.
  EXPECT_EQ(FindItemByNode(tree_, tag), tagItem);
  EXPECT_EQ(FindItemByNode(tree_, folderElement), nullptr);  // folders never match
  EXPECT_EQ(FindItemByNode(tree_, nullptr), nullptr);

  // The tag's constructor was given the server record and the browse item only; its folder record
  // has to come from the server.
  auto* tagRecord = static_cast<CTreeItemOPCTag*>(RecordOf(tree_, tagItem));
  EXPECT_EQ(tagRecord->folderItem, folderRecord);
  EXPECT_EQ(tagRecord->serverItem, serverPtr);
  EXPECT_EQ(tagRecord->parentTreeItem, browse);
}

TEST_F(TreeModelTest, FolderPathsReuseTheLastMatchingChild) {
  // The two children differ only in case, so both match "a" and "A" and the choice between them
  // shows.
  HTREEITEM server = InsertFolderItem(tree_, TVI_ROOT, u"S");
  InsertFolderItem(tree_, server, u"a");
  HTREEITEM secondA = InsertFolderItem(tree_, server, u"A");
  struct Case {
    std::u16string path;
    std::string shape;
  } cases[] = {
      {u"", "S{a,A}"},
      {u"A\\B", "S{a,A{B}}"},
      {u"a\\\\b", "S{a,A{B}}"},
      {u"\\A\\B\\", "S{a,A{B}}"},
      {u"\u0422\u0435\u0441\u0442\\x", "S{a,A{B},Тест{x}}"},
      {u"\u0442\u0415\u0421\u0422\\X\\y", "S{a,A{B},Тест{x{y}}}"},
  };
  // The cases share one tree and run in order, so each shape includes what earlier paths added.
  // The third path has an empty part in the middle, the fourth has one at each end, and neither
  // adds an item. The last reuses two Cyrillic and Latin parts in other case and appends only y.
  for (const Case& c : cases) {
    HTREEITEM reached = FindOrAddFolderPath(tree_, server, c.path);
    EXPECT_EQ(Shape(), c.shape) << Utf16ToUtf8(c.path);
    if (c.path.empty()) {
      EXPECT_EQ(reached, server);
    }
  }
  // Reaches B below the second child; the first "a" never gets a child of its own.
  EXPECT_EQ(FindOrAddFolderPath(tree_, server, u"a\\b"), tree_.GetChildItem(secondA));
}

TEST(TreeItemText, TagsServersAndArrayElements) {
  ConfigNodePtr doc = Parse(
      "<OPCDATag>\nName: Tag.1\n</OPCDATag>\n"
      "<OPCDAArrayTag>\nName: Arr\n</OPCDAArrayTag>\n"
      "<OPCRESTTag>\nName: T1\nShortName: t\nMes: kPa\n</OPCRESTTag>\n"
      "<OPCUATag>\ndisplayName: \u0414\u0430\u0432\u043b\u0435\u043d\u0438\u0435\n</OPCUATag>\n"
      "<OPCDAArrayElem>\nElemIndex: -3\n</OPCDAArrayElem>\n"
      "<OPCDAArrayElem>\n</OPCDAArrayElem>\n"
      "<Other>\nName: x\n</Other>\n");
  // In the order of the elements above. The REST tag joins name, short name in parentheses and
  // unit; an array element without an index reads as 0; an element that is no tag gives an empty
  // text.
  const char* expected[] = {"Tag.1", "Arr", "T1(t) kPa", "Давление", "[-3]", "[0]", ""};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Utf16ToUtf8(TagItemText(Child(doc.get(), i))), expected[i]) << i;
  EXPECT_TRUE(IsTagElement(Child(doc.get(), 0)));
  EXPECT_TRUE(IsTagElement(Child(doc.get(), 3)));
  EXPECT_FALSE(IsTagElement(Child(doc.get(), 4)));  // an array element is not a tag of its own

  ConfigNodePtr servers = Parse(
      "<OPCDAServer>\n<ConnectionParams>\nProgID: First\n</ConnectionParams>\n"
      "<ConnectionParams>\nProgID: Sim.1\n</ConnectionParams>\n</OPCDAServer>\n"
      "<OPCUAServer>\n<ConnectionParams>\nServerUrl: opc.tcp://127.0.0.1:4840\n</ConnectionParams>\n</OPCUAServer>\n"
      "<OPCRESTServer>\n</OPCRESTServer>\n");
  // With two ConnectionParams the last one supplies the text; the third server has none and gives
  // an empty text.
  EXPECT_EQ(Utf16ToUtf8(ServerItemText(Child(servers.get(), 0))), "Sim.1");
  EXPECT_EQ(Utf16ToUtf8(ServerItemText(Child(servers.get(), 1))), "opc.tcp://127.0.0.1:4840");
  EXPECT_EQ(ServerItemText(Child(servers.get(), 2)), u"");
}

// An OPC UA tag without a display name shows its browse name, else its node id.
TEST(TreeItemText, UaTagsWithoutADisplayName) {
  // An empty display name counts as missing. In the node ids, namespace 0 is left out, a byte
  // string is written in base64 (abc is YWJj), and a negative numeric identifier is read as
  // unsigned: -294967296 + 4294967296 = 4000000000.
  struct Case {
    const char* attributes;
    const char* text;
  } cases[] = {
      {"displayName: Speed\nbrowseName: Pump01.Speed\nnamespaceIndex: 2\nidentifierType: 3\n"
       "identifierString: Site.Pump01.Speed\n",
       "Speed"},
      {"browseName: Pump01.Speed\nnamespaceIndex: 2\nidentifierType: 3\nidentifierString: Site.Pump01.Speed\n",
       "Pump01.Speed"},
      {"displayName:\nbrowseName: Pump01.Speed\nnamespaceIndex: 2\nidentifierType: 0\nidentifierNumeric: 7\n",
       "Pump01.Speed"},
      {"namespaceIndex: 2\nidentifierType: 3\nidentifierString: Site.Pump01.Speed\n", "ns=2;s=Site.Pump01.Speed"},
      {"namespaceIndex: 1\nidentifierType: 3\nidentifierString: Насос\n", "ns=1;s=Насос"},
      {"namespaceIndex: 2\nidentifierType: 0\nidentifierNumeric: 1001\n", "ns=2;i=1001"},
      {"namespaceIndex: 2\nidentifierType: 0\nidentifierNumeric: -294967296\n", "ns=2;i=4000000000"},  // as "%d"
      {"namespaceIndex: 0\nidentifierType: 0\nidentifierNumeric: 2258\n", "i=2258"},
      {"namespaceIndex: 3\nidentifierType: 5\nidentifierString: abc\n", "ns=3;b=YWJj"},
  };
  for (const Case& c : cases) {
    ConfigNodePtr doc = Parse(std::string("<OPCUATag>\n") + c.attributes + "</OPCUATag>\n");
    EXPECT_EQ(Utf16ToUtf8(TagItemText(Child(doc.get(), 0))), c.text) << c.attributes;
  }
}

TEST(TreeItemText, CutKeepsSurrogatePairsWhole) {
  // 260 units in all. A cut between the halves of the pair would leave a lone surrogate, so the
  // whole pair goes and 258 units remain.
  std::u16string longText(258, u'a');
  longText += u"\U0001F600";  // a pair at 258..259
  EXPECT_EQ(CutItemText(longText).size(), 258u);
  EXPECT_EQ(CutItemText(std::u16string(400, u'b')).size(), kTreeItemTextMax);
  EXPECT_EQ(CutItemText(u"short"), u"short");
}

TEST(TreeItemText, OldDisplayNamesAreReadBackOnlyWhenTheyWereUtf8) {
  // The code page holds for the whole process, so the destructor puts UTF-8 back on every way out
  // and later tests do not run under 1251.
  struct Restore {
    ~Restore() { text::SetAnsiCodePage(text::CodePage::Utf8); }
  } restore;
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  const std::u16string cyrillic = U("Давление");
  // Stored by an old version: the UTF-8 bytes widened through Windows-1251.
  const std::u16string widened = text::AnsiToUtf16(text::Utf16ToUtf8(cyrillic));
  // The 8 letters are 16 bytes in UTF-8 and so 16 characters once widened. Narrowing those through
  // 1251 gives the same 16 bytes, which decode to the 8 letters.
  EXPECT_EQ(DisplayNameText(widened), cyrillic);
  EXPECT_EQ(DisplayNameText(cyrillic), cyrillic);  // its 1251 bytes are no UTF-8
  // ASCII has the same bytes in both encodings, so reading it back changes nothing.
  EXPECT_EQ(DisplayNameText(u"Pressure"), u"Pressure");
  EXPECT_EQ(DisplayNameText(U("日本")), U("日本"));  // no 1251 bytes for it
  text::SetAnsiCodePage(text::CodePage::Utf8);
  EXPECT_EQ(DisplayNameText(cyrillic), cyrillic);
}

}  // namespace
}  // namespace qiro::admin
