// The refresh command against the node-opcua plant server on 127.0.0.1,
// without a display: a server whose stored tags were partly renamed, moved
// and deleted on the server, a single tag, a server that cannot be reached,
// and one that would take the password only in clear text.
#include <gtest/gtest.h>

#include "SuiteTestServer.h"
#include "admin/servers/FrameMessages.h"
#include "admin/res/AdminResources.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/ServerResources.h"
#include "admin/tagcheck/UaTagRefresh.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

namespace lo = layeropc;
using namespace mfc;

// Stands in for the main frame: it notes the tag messages in the order they come and leaves all
// others to CWnd. The lParam of a tag message is the element concerned.
class RecordingFrame : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_ADDTAG || msg == WM_DELETETAG || msg == WM_UPDATETAG) {
      // Noted before a deletion is carried out. Afterwards the pointer of a deleted tag may only
      // be compared as an address, not dereferenced.
      sent.emplace_back(msg, reinterpret_cast<ConfigNode*>(lParam));
      if (msg == WM_DELETETAG) {  // the frame releases the element
        auto* tag = reinterpret_cast<ConfigNode*>(lParam);
        // Taken out of the parent first, while the element is still there to name it; only then is
        // the reference given up.
        tag->GetParent()->RemoveChild(tag);
        tag->Release();
      }
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<std::pair<UINT, ConfigNode*>> sent;
};

class UaTagRefreshPeer : public opcua::test::SuiteTestServer<UaTagRefreshPeer> {
 protected:
  // Runs once for the suite, so its tests share one server process, while the windows and the
  // configuration are made anew for each test.
  static void SetUpTestSuite() { StartServer({"--max-references", "10"}); }
  void SetUp() override {
    RegisterAdminResources();
    RegisterServerDialogResources();
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 600, 400}, nullptr, 0));
    // The page is a child of the frame. The tests hand the page to the command and expect its
    // messages at the frame.
    ASSERT_TRUE(page.CreateEx(0, u"Page", u"", WS_CHILD, RECT{0, 0, 300, 200}, &frame, 0));
    // Answers each box at once, since nobody is there to press a button, and keeps the request for
    // the checks.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box);
      // The low four bits of the type hold the button set and the icon lies above them:
      // MB_ICONQUESTION | MB_YESNOCANCEL is 0x23, which leaves 3.
      const UINT buttons = box.type & 0xF;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    });
    server = doc->AddElement(lo::kOPCUAServer);
    server->AddElement(lo::kConnectionParams)->SetAttribute(lo::kServerUrl, text::Utf8ToUtf16(server_->url()).c_str());
  }
  // The handler captures this fixture, so it must not stay installed once the fixture is gone.
  void TearDown() override { SetMessageBoxHandler(previous_); }

  // The name serves as both browse name and display name. The kQiroID value follows from the tag
  // id, 103 for tag 3, so that a copy can be traced back to its tag.
  ConfigNode* Tag(int tagId, const char* identifier, const char16_t* name, const char16_t* folder) {
    ConfigNode* tag = server->AddElement(lo::kOPCUATag);
    tag->SetAttributeInt(lo::kTagId, tagId);
    tag->SetAttribute(lo::kBrowseName, name);
    tag->SetAttributeInt(lo::kNamespaceIndex, 1);
    tag->SetAttribute(lo::kDisplayName, name);
    tag->SetAttributeInt(lo::kIdentifierType, lo::kIdentifierStringType);
    tag->SetAttribute(lo::kIdentifierString, text::Utf8ToUtf16(identifier).c_str());
    tag->SetAttribute(lo::kBrowseFolder, folder);
    tag->SetAttributeInt(lo::kQiroID, 100 + tagId);
    return tag;
  }
  static std::u16string Attr(const ConfigNode* node, const char16_t* name) { return node->GetAttribute(name); }

  RecordingFrame frame;
  CWnd page;
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = nullptr;
  std::vector<MessageBoxRequest> boxes;
  MessageBoxHandler previous_;
};

// Tags 1 and 5 match the server and raise no question. The other three give three boxes but four
// messages, because a move is a deletion followed by an addition.
TEST_F(UaTagRefreshPeer, ServerWithRenamedMovedAndDeletedTags) {
  Tag(1, "Plant.Double", u"Double", u"Objects\\Plant\\");
  ConfigNode* renamed = Tag(2, "Plant.Int32", u"OldInt", u"Objects\\Plant\\");
  ConfigNode* moved = Tag(3, "Plant.Deep.Level1.Level2.Level3.Level4.Leaf", u"Leaf", u"Objects\\Plant\\Old\\");
  ConfigNode* deleted = Tag(4, "Plant.Gone", u"Gone", u"Objects\\Plant\\");
  Tag(5, "Plant.Wide.Item007", u"Item007", u"Objects\\Plant\\Wide\\");

  RunUaTagRefresh(&page, server, nullptr);

  // Fatal, because the boxes are indexed below.
  ASSERT_EQ(boxes.size(), 3u);
  for (const MessageBoxRequest& box : boxes) EXPECT_EQ(box.type, UINT(MB_ICONQUESTION | MB_YESNOCANCEL));
  EXPECT_EQ(boxes[0].text, u"Описание тега \"Objects\\Plant\\OldInt\" изменилось на \"Int32\". Обновить данные?");
  EXPECT_EQ(boxes[1].text,
            u"Описание тега \"Objects\\Plant\\Old\\Leaf\" изменилось на "
            u"\"Objects\\Plant\\Deep\\Level1\\Level2\\Level3\\Level4\\Leaf\". Обновить данные?");
  EXPECT_EQ(boxes[2].text, u"Тег \"Objects\\Plant\\Gone\" не найден на сервере. Удалить тег?");

  ASSERT_EQ(frame.sent.size(), 4u);
  // A rename keeps the element: the message carries the same pointer, and the new names are
  // written into it.
  EXPECT_EQ(frame.sent[0], std::make_pair(WM_UPDATETAG, renamed));
  EXPECT_EQ(Attr(renamed, lo::kDisplayName), u"Int32");
  EXPECT_EQ(Attr(renamed, lo::kBrowseName), u"Int32");
  EXPECT_EQ(frame.sent[1], std::make_pair(WM_DELETETAG, moved));
  // The element that replaces the moved one; the old one has been released by now and is not read
  // again.
  ConfigNode* copy = frame.sent[2].second;
  EXPECT_EQ(frame.sent[2].first, WM_ADDTAG);
  EXPECT_EQ(frame.sent[3], std::make_pair(WM_DELETETAG, deleted));
  EXPECT_EQ(server->lastChild, copy) << "the moved tag is last of its server";
  // The copy keeps both ids of the old tag. The default of -1 would show that an attribute was
  // lost.
  EXPECT_EQ(copy->GetAttributeInt(lo::kTagId, -1), 3);
  EXPECT_EQ(copy->GetAttributeInt(lo::kQiroID, -1), 103);
  EXPECT_EQ(Attr(copy, lo::kBrowseFolder), u"Objects\\Plant\\Deep\\Level1\\Level2\\Level3\\Level4\\");
  EXPECT_EQ(Attr(copy, lo::kDisplayName), u"Leaf");
}

// The first tag is gone from the server too, so a second box would show that more than the chosen
// tag was checked. With one tag there is nothing further to cancel, hence no Cancel button.
TEST_F(UaTagRefreshPeer, SingleTagIsCheckedAtOnceAndAskedWithYesNo) {
  Tag(1, "Plant.Gone", u"Gone", u"Objects\\Plant\\");
  ConfigNode* moved = Tag(2, "Plant.Double", u"Double", u"");
  RunUaTagRefresh(&page, server, moved);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, UINT(MB_ICONQUESTION | MB_YESNO));
  ASSERT_EQ(frame.sent.size(), 2u);
  EXPECT_EQ(frame.sent[0], std::make_pair(WM_DELETETAG, moved));
  EXPECT_EQ(Attr(frame.sent[1].second, lo::kBrowseFolder), u"Objects\\Plant\\");
}

TEST_F(UaTagRefreshPeer, UnreachableServerIsReportedAndNothingChanges) {
  Tag(1, "Plant.Gone", u"Gone", u"Objects\\Plant\\");
  // Counts on nothing listening at port 1 of this machine.
  const std::u16string url = u"opc.tcp://127.0.0.1:1/";
  server->FindChild(kFindElements, lo::kConnectionParams)->SetAttribute(lo::kServerUrl, url.c_str());
  RunUaTagRefresh(&page, server, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Не удалось соединиться с сервером " + url + u".");
  // Compared with the whole constant, not just with zero: MB_ICONWARNING is 0x30 and shares a bit
  // with MB_ICONQUESTION, 0x20.
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
  EXPECT_TRUE(frame.sent.empty());
}

// The command has to return without a box or a message for a server of another kind, for one
// without connection parameters, and for a tag that belongs to a different server.
TEST_F(UaTagRefreshPeer, OtherElementsAreLeftAlone) {
  ConfigNode* tag = Tag(1, "Plant.Gone", u"Gone", u"");
  ConfigNode* daServer = doc->AddElement(lo::kOPCDAServer);
  daServer->AddElement(lo::kConnectionParams);
  RunUaTagRefresh(&page, daServer, nullptr);
  ConfigNode* bare = doc->AddElement(lo::kOPCUAServer);
  RunUaTagRefresh(&page, bare, nullptr);
  RunUaTagRefresh(&page, bare, tag);  // a tag of another server
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(frame.sent.empty());
}

// A server that offers the user name login only without encryption: the
// password is never sent, and the box says so.
class UaTagRefreshUnencryptedPassword : public UaTagRefreshPeer {
 protected:
  // Hides the function of the base fixture, so this suite starts the server with its own options.
  static void SetUpTestSuite() { StartServer({"--allow-unsecure-password", "--user", "opc:s3cret"}); }
};

TEST_F(UaTagRefreshUnencryptedPassword, TheBoxSaysWhyItDidNotConnect) {
  Tag(1, "Plant.Gone", u"Gone", u"Objects\\Plant\\");
  ConfigNode* params = server->FindChild(kFindElements, lo::kConnectionParams);
  // The name and password match the --user option above, so wrong credentials cannot be the cause
  // of the failure.
  params->SetAttributeInt(lo::kAuthentication, 1);
  params->SetAttribute(lo::kUserName, u"opc");
  params->SetAttribute(lo::kPassword, u"s3cret");
  RunUaTagRefresh(&page, server, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  // The reason follows the usual sentence on a line of its own.
  EXPECT_EQ(boxes[0].text, u"Не удалось соединиться с сервером " + text::Utf8ToUtf16(server_->url()) + u".\n" +
                               LoadStringText(nullptr, IDS_PASSWORD_NOT_SENT).str());
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
  EXPECT_TRUE(frame.sent.empty());
}

}  // namespace
}  // namespace qiro::admin
