// The shared check boxes and the REST tag tree without a display: click
// scripts through NM_CLICK and WM_TREECHECKCHANGE, building from the
// service's replies, collecting the checked readings.
#include <gtest/gtest.h>

#include <deque>

#include "admin/browse/RestTagTree.h"
#include "admin/browse/TreeCheckBoxes.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using text::Utf16ToUtf8;

constexpr UINT kTreeId = 1128;

class BrowserWindow : public CWnd {
 public:
  CTreeCtrl tree;
  void OnClickTree(NMHDR*, LRESULT* result) {
    PostTreeCheckChange(tree, *this);
    *result = 0;
  }
  LRESULT OnCheckChange(WPARAM oldBits, LPARAM item) {
    OnTreeCheckChange(tree, UINT(oldBits), reinterpret_cast<HTREEITEM>(item));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BrowserWindow, CWnd)
  ON_NOTIFY(NM_CLICK, kTreeId, &BrowserWindow::OnClickTree)
  ON_MESSAGE(WM_TREECHECKCHANGE, &BrowserWindow::OnCheckChange)
END_MESSAGE_MAP()

class FakeTransport : public rest::IHttpsTransport {
 public:
  rest::HttpsReply Send(const rest::HttpsRequest&) override {
    if (replies.empty()) return {};
    rest::HttpsReply reply{true, 200, replies.front()};
    replies.pop_front();
    return reply;
  }
  std::deque<std::string> replies;
};

class RestTagTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateEx(0, u"Browser", u"", WS_VISIBLE, RECT{0, 0, 400, 400}, nullptr, 0));
    ASSERT_TRUE(tree().Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES, RECT{0, 0, 300, 300}, &window_, kTreeId));
  }
  // Destroying a tree of the layer frees its items without the delete hook:
  // the browser empties it first.
  void TearDown() override { tree().DeleteAllItems(); }
  CTreeCtrl& tree() { return window_.tree; }

  // S: P1 (types 1, 2), P2 (type 1); T: P3 (type 9, unknown). Empty object E goes.
  void Build() {
    transport_.replies = {
        R"({"status":"ok","token":"t"})",
        R"([{"id":"1","name":"Температура","short":"T","mes":"°C"},{"id":"2","name":"Давление","short":"P","mes":"МПа"}])",
        R"([{"id":"1","object_name":"S"},{"id":"2","object_name":"E"},{"id":"3","object_name":"T"}])",
        R"([{"id":"11","name":"P1","oid":"1","crt":"1,2"},{"id":"12","name":"P2","oid":"1","crt":"1"},
            {"id":"31","name":"P3","oid":"3","crt":"9"}])"};
    ASSERT_TRUE(client_.Login(u"", u""));
    ASSERT_TRUE(client_.LoadReadingTypes());
    root_ = InsertRestRoot(tree(), u"https://telemetry.qirogis.ru/api");
    RestTagTreeBuilder builder(tree(), root_, client_.readingTypes());
    client_.LoadObjects(builder);
    client_.LoadPlaces(builder);
    client_.DeleteEmptyObjects(builder);
  }
  HTREEITEM Find(const char* path) {  // "S/P1/Давление(P) МПа"
    HTREEITEM item = root_;
    std::string rest = path;
    while (!rest.empty()) {
      std::string name = rest.substr(0, rest.find('/'));
      rest = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
      HTREEITEM child = tree().GetChildItem(item);
      while (child && Utf16ToUtf8(tree().GetItemText(child).GetString()) != name)
        child = tree().GetNextSiblingItem(child);
      if (!child) return nullptr;
      item = child;
    }
    return item;
  }
  void Click(const char* path, bool onBox = true) {
    tree().UserClick(Find(path), onBox);
    PumpQueuedMessages();
  }
  // "1" or "0" per item, depth first from the root: the box states.
  std::string Checks() {
    std::string s;
    Walk(root_, s);
    return s;
  }
  void Walk(HTREEITEM item, std::string& s) {
    s += tree().GetCheck(item) ? '1' : '0';
    for (HTREEITEM child = tree().GetChildItem(item); child; child = tree().GetNextSiblingItem(child)) Walk(child, s);
  }

  BrowserWindow window_;
  FakeTransport transport_;
  rest::RestTelemetryClient client_{transport_, rest::BuiltInRestEndpoint()};
  HTREEITEM root_ = nullptr;
};

TEST_F(RestTagTreeTest, TreeShapeTextsAndImages) {
  Build();
  // root, S, P1, T(1), P(2), P2, T(1), T, P3, "() "
  EXPECT_EQ(tree().GetCount(), 10u);
  EXPECT_NE(Find("S/P1/Температура(T) °C"), nullptr);
  EXPECT_NE(Find("S/P1/Давление(P) МПа"), nullptr);
  EXPECT_NE(Find("T/P3/() "), nullptr);
  EXPECT_EQ(Find("E"), nullptr);
  int image = 0, selected = 0;
  tree().GetItemImage(Find("S/P1"), image, selected);
  EXPECT_EQ(std::pair(image, selected), std::pair(3, 4));
  tree().GetItemImage(Find("S/P2/Температура(T) °C"), image, selected);
  EXPECT_EQ(std::pair(image, selected), std::pair(10, 10));
  EXPECT_TRUE(tree().ItemHasChildren(Find("S")));
}

TEST_F(RestTagTreeTest, ChecksPropagateDownAndUpOnClicksOnly) {
  Build();
  // Box states depth first: root, S, P1, its two readings, P2, its reading, T, P3, its reading.
  const struct {
    const char* click;
    bool onBox;
    const char* checks;
  } script[] = {
      {"S/P1", true, "1111100000"},  // the place: its readings, its object, the root
      {"T/P3", true, "1111100111"},
      {"S/P1/Давление(P) МПа", true, "1111000111"},    // one reading off: the place stays checked
      {"S/P1/Температура(T) °C", true, "1000000111"},  // the last one off: place and object off, root kept by T
      {"T/P3/() ", true, "0000000000"},                // the last checked item off: everything off
      {"T/P3", false, "0000000000"},                   // a click on the text changes nothing
      {"", true, "1111111111"},                        // the root: everything
  };
  for (const auto& step : script) {
    SCOPED_TRACE(step.click);
    Click(step.click, step.onBox);
    EXPECT_EQ(Checks(), step.checks);
  }
}

TEST_F(RestTagTreeTest, KeyboardToggleChangesOnlyThatItemAndStateThreeIsNormalised) {
  Build();
  tree().SelectItem(Find("S/P1"));
  tree().UserKey(VK_SPACE);
  PumpQueuedMessages();
  EXPECT_EQ(Checks(), "0010000000");

  HTREEITEM p2 = Find("S/P2");
  tree().SetItemState(p2, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK);
  OnTreeCheckChange(tree(), INDEXTOSTATEIMAGEMASK(2), p2);
  EXPECT_EQ(tree().GetItemState(p2, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  tree().SetItemState(p2, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
  OnTreeCheckChange(tree(), INDEXTOSTATEIMAGEMASK(3), p2);
  EXPECT_EQ(tree().GetItemState(p2, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(Checks(), "1110011000");
}

TEST_F(RestTagTreeTest, CollectingReturnsCheckedReadingsWithNamesAndFolders) {
  Build();
  EXPECT_TRUE(CollectCheckedTags(tree(), root_, client_.readingTypes()).empty());
  // Checked folders alone produce nothing.
  for (const char* folder : {"S", "S/P1"}) tree().SetCheck(Find(folder), TRUE);
  EXPECT_TRUE(CollectCheckedTags(tree(), root_, client_.readingTypes()).empty());

  Click("");  // the root, with everything below it
  auto all = CollectCheckedTags(tree(), root_, client_.readingTypes());
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].TypeId, 1);
  EXPECT_EQ(all[0].PlaceId, 11);
  EXPECT_EQ(all[0].Name, u"Температура");
  EXPECT_EQ(all[0].Folder, u"S\\P1\\");
  EXPECT_EQ(all[1].TypeId, 2);
  EXPECT_EQ(all[1].Mes, u"МПа");
  EXPECT_EQ(all[2].TypeId, 1);  // the same type at another place
  EXPECT_EQ(all[2].PlaceId, 12);
  EXPECT_EQ(all[2].Folder, u"S\\P2\\");
  EXPECT_EQ(all[3].TypeId, 9);
  EXPECT_EQ(all[3].Name, u"");
  EXPECT_EQ(all[3].Folder, u"T\\P3\\");
}

TEST(RestReadingLeafText, CutAt259WithoutSplittingASurrogatePair) {
  std::map<int32_t, rest::RestReadingType> types;
  types[1] = {std::u16string(250, u'a'), u"s", std::u16string(20, u'm')};
  types[2] = {std::u16string(255, u'a'), u"", u"\U0001F600x"};  // the pair would straddle the cut
  EXPECT_EQ(RestReadingLeafText(types, 1).size(), 259u);
  std::u16string cut = RestReadingLeafText(types, 2);
  EXPECT_EQ(cut.size(), 258u);
  EXPECT_EQ(cut.back(), u' ');
  EXPECT_EQ(RestReadingLeafText(types, 5), u"() ");
}

}  // namespace
}  // namespace qiro::admin
