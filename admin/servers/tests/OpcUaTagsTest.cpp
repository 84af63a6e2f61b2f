// The OPC UA node browser without a display against the node-opcua test
// server on 127.0.0.1 (ten references per Browse answer at most): levels
// browsed once, wide folders complete, the details of variables, the
// checked nodes with their folders, and logins.
#include <gtest/gtest.h>

#include <map>

#include "admin/servers/tests/UaServerFixture.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcUaServerTagsDlg.h"
#include "admin/servers/ServerResources.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// One server runs for the whole suite. Its limit of ten references per answer forces the browser
// to fetch wide folders in several steps.
class OpcUaTags : public testing::UaServerFixture<OpcUaTags> {
 protected:
  static void SetUpTestSuite() {
    // Its CreateSession answers leave the server certificate out on the
    // unsecured channel, as open62541 servers do: the password is encrypted
    // with the endpoint's.
    StartServer({"--max-references", "10", "--user", "opc:s3cret", "--security-policies", "None,Basic256Sha256",
                 "--security-modes", "None,Sign,SignAndEncrypt", "--none-session-without-certificate"});
  }
  // Fills in the connection fields before Create, which connects at once. The user name is set
  // even for anonymous logins, where `authentication` is 0; `around` is put on both sides of the
  // URL. Fields not named here, such as those for encryption, keep what the caller gave them.
  void Open(COPCUAServerTagsDlg& dlg, int32_t authentication = 0, const char16_t* password = u"",
            std::u16string_view around = u"") {
    dlg.m_strServerUrl = std::u16string(around) + text::Utf8ToUtf16(server_->url()) + std::u16string(around);
    dlg.m_nAuthentication = authentication;
    dlg.m_strUserName = u"opc";
    dlg.m_strPassword = password;
    ASSERT_TRUE(dlg.Create(IDD_OPCUA_SERVER_TAGS));
  }
  // Walks down by item text and, with `expand`, opens each parent on the way, but not the item it
  // returns. Without it, only levels already browsed can be found. An empty path gives the root.
  static HTREEITEM Find(COPCUAServerTagsDlg& dlg, std::initializer_list<const char16_t*> path, bool expand = true) {
    CTreeCtrl& tree = dlg.Tree();
    HTREEITEM item = tree.GetRootItem();
    for (const char16_t* name : path) {
      // Children exist only once their parent has been browsed, so the expansion has to come
      // before the lookup.
      if (expand) tree.UserExpand(item, true);
      HTREEITEM child = tree.GetChildItem(item);
      while (child && tree.GetItemText(child) != name) child = tree.GetNextSiblingItem(child);
      if (!child) return nullptr;
      item = child;
    }
    return item;
  }
  // Counts direct children only; deeper levels are not included.
  static size_t Children(COPCUAServerTagsDlg& dlg, HTREEITEM item) {
    size_t n = 0;
    for (HTREEITEM c = dlg.Tree().GetChildItem(item); c; c = dlg.Tree().GetNextSiblingItem(c)) ++n;
    return n;
  }
};

TEST_F(OpcUaTags, BrowseOnceCheckAndCollect) {
  COPCUAServerTagsDlg dlg;
  Open(dlg);
  ASSERT_EQ(dlg.GetResult(), 0) << "connected";
  CTreeCtrl& tree = dlg.Tree();
  EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), text::Utf8ToUtf16(server_->url()));
  // With expansion switched off, finding Objects shows that its item was there without any user
  // action.
  ASSERT_NE(Find(dlg, {u"Objects"}, false), nullptr) << "the root is browsed at once";

  HTREEITEM plant = Find(dlg, {u"Objects", u"Plant"});
  ASSERT_NE(plant, nullptr);
  // Find opened only the parents of Plant, so Plant itself is opened here before the count is
  // taken. Closing and reopening it must then leave that count unchanged.
  tree.UserExpand(plant, true);
  int browsed = dlg.BrowseCount();
  tree.UserExpand(plant, false);
  tree.UserExpand(plant, true);
  EXPECT_EQ(dlg.BrowseCount(), browsed) << "a node is browsed once";

  // A folder wider than one answer shows every child.
  HTREEITEM wide = Find(dlg, {u"Objects", u"Plant", u"Wide"});
  ASSERT_NE(wide, nullptr);
  tree.UserExpand(wide, true);
  // At ten references per answer, 250 children need at least 25 answers, so a browser that stopped
  // after the first would show only 10.
  EXPECT_EQ(Children(dlg, wide), 250u);
  // Later expansions still get answers.
  EXPECT_NE(Find(dlg, {u"Objects", u"Plant", u"Deep", u"Level1"}), nullptr);

  tree.UserClick(Find(dlg, {u"Objects", u"Plant", u"Double"}), true);
  PumpQueuedMessages();
  tree.UserClick(Find(dlg, {u"Objects", u"Plant", u"Wide", u"Item007"}), true);
  PumpQueuedMessages();
  dlg.OnOK();
  EXPECT_EQ(dlg.GetResult(), IDOK);
  std::map<std::u16string, std::u16string> folders;
  for (const UATagChoice& c : dlg.m_choices) {
    // Only variables enter the map, so chosen nodes of other classes do not disturb the expected
    // two entries.
    if (c.Reference.nodeClass == opcua::NodeClass::Variable)
      folders[text::Utf8ToUtf16(c.Reference.displayName.text)] = c.Folder;
  }
  EXPECT_EQ(folders.size(), 2u);
  // The folder is the path below the root, each level followed by a backslash; the root's own
  // text, the server URL, is not part of it.
  EXPECT_EQ(folders[u"Double"], u"Objects\\Plant\\");
  EXPECT_EQ(folders[u"Item007"], u"Objects\\Plant\\Wide\\");
  for (const UATagChoice& c : dlg.m_choices) {
    // The choice must carry the node's real identifier, a string in namespace 1, and not just its
    // display name.
    if (c.Reference.displayName.text == "Double") {
      EXPECT_EQ(c.Reference.nodeId.nodeId, opcua::NodeId::makeString(1, "Plant.Double"));
    }
  }
}

TEST_F(OpcUaTags, DetailsOfTheSelectedVariable) {
  COPCUAServerTagsDlg dlg;
  Open(dlg);
  ASSERT_NE(dlg.Grid(), nullptr);
  const struct {
    const char16_t* name;
    const char16_t* type;
    const char16_t* access;
  } cases[] = {
      {u"Double", u"Double", u"ReadWrite"},
      {u"ReadOnly", nullptr, u"Read"},
      {u"String", u"String", u"ReadWrite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.name));
    dlg.Tree().UserSelect(Find(dlg, {u"Objects", u"Plant", c.name}));
    EXPECT_EQ(dlg.Grid()->GetCellText(0, 0), u"Тип данных");
    // A null type means that the case does not check the data type; ReadOnly is here for its
    // access level alone.
    if (c.type) {
      EXPECT_EQ(dlg.Grid()->GetCellText(0, 1), c.type);
    }
    EXPECT_EQ(dlg.Grid()->GetCellText(1, 0), u"Уровень доступа");
    EXPECT_EQ(dlg.Grid()->GetCellText(1, 1), c.access);
  }
  // A folder shows no details.
  dlg.Tree().UserSelect(Find(dlg, {u"Objects", u"Plant"}));
  // Reading a cell that does not exist throws, so the exception shows that the rows of the
  // variable selected before are gone.
  EXPECT_THROW(dlg.Grid()->GetCellText(0, 0), com::ComError);
}

TEST_F(OpcUaTags, LoginsAndTheirFailures) {
  {
    COPCUAServerTagsDlg dlg;
    Open(dlg, 1, u"s3cret");
    EXPECT_EQ(dlg.GetResult(), 0) << "the right password connects";
  }
  {
    COPCUAServerTagsDlg dlg;
    Open(dlg, 1, u"guess");
    EXPECT_EQ(dlg.GetResult(), IDCANCEL);
    // `boxes` keeps growing through the test: the successful login added none, the wrong password
    // adds the first, and the failed encryption below brings the count to 2.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером " + text::Utf8ToUtf16(server_->url()) + u".");
  }
  {
    COPCUAServerTagsDlg dlg;
    // Set before Open, which leaves these fields alone and connects while creating the window. The
    // server also accepts anonymous unencrypted sessions, so a silent fallback would show as
    // result 0 instead of IDCANCEL.
    dlg.m_nEncrypt = 1;
    dlg.m_strCertificate = u"/nonexistent/client.der";
    dlg.m_strPrivateKey = u"/nonexistent/client.key";
    Open(dlg);
    EXPECT_EQ(dlg.GetResult(), IDCANCEL) << "encryption without a usable certificate does not fall back";
    EXPECT_EQ(boxes.size(), 2u);
  }
}

// A URL stored with blanks around it (written by hand, or pasted before they
// were dropped) connects, and the root shows it without them.
TEST_F(OpcUaTags, ServerUrlWithBlanksAroundItConnects) {
  // The no-break space is tried as well as the ASCII blanks, because trimming that knows only
  // ASCII would leave it in the URL.
  for (const char16_t* around : {u" ", u"\t\r\n", u"\u00A0"}) {
    COPCUAServerTagsDlg dlg;
    Open(dlg, 0, u"", around);
    EXPECT_EQ(dlg.GetResult(), 0) << "still open";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg.Tree().GetItemText(dlg.Tree().GetRootItem()), text::Utf8ToUtf16(server_->url()));
  }
}

TEST(AccessLevelText, ReadAndWriteBits) {
  // Bit 1 stands for reading and bit 2 for writing; higher bits do not change the text, so 7 reads
  // like 3. Level 0 has a text of its own, while 4, which has neither bit but is not 0, gives an
  // empty one.
  const std::pair<uint8_t, const char16_t*> cases[] = {{0, u"Не задан"},  {1, u"Read"}, {2, u"Write"},
                                                       {3, u"ReadWrite"}, {4, u""},     {7, u"ReadWrite"}};
  for (const auto& [level, text] : cases) EXPECT_EQ(AccessLevelText(level), text) << int(level);
}

}  // namespace
}  // namespace qiro::admin
