// The progress dialog on screen against the node-opcua plant server: the
// bar advancing while the worker checks the tags over a real session, its
// log lines reaching the frame during the toolkit's modal loop, Cancel
// taken after the tag in hand, and the whole command with its questions.
// Screenshot: build/artifacts/tag_refresh_progress.png.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SuiteTestServer.h"
#include "admin/servers/FrameMessages.h"
#include "admin/res/AdminResources.h"
#include "admin/res/TagRefreshDialogs.h"
#include "admin/servers/OpcUaServerTagsDlg.h"
#include "admin/servers/ServerResources.h"
#include "admin/tagcheck/ProgressDlg.h"
#include "admin/tagcheck/UaTagRefresh.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/Client.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/image.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

namespace lo = layeropc;
using namespace mfc;

// Windows leaves the numbers from WM_APP on to an application's own messages.
constexpr UINT WM_SHOOT = WM_APP + 1;

// The frame: records the messages of the refresh and log lines; on
// WM_SHOOT (sent by the worker) takes the picture of the dialog.
class TestFrame : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_LOGLINE) {
      // A message sent from another thread is handled on the window's thread, so a plain counter
      // is enough although the worker is the sender.
      ++logLines;
      return 0;
    }
    if (msg == WM_ADDTAG || msg == WM_DELETETAG || msg == WM_UPDATETAG) {
      sent.push_back(msg);
      if (msg == WM_DELETETAG) {
        auto* tag = reinterpret_cast<ConfigNode*>(lParam);
        tag->GetParent()->RemoveChild(tag);
        tag->Release();
      }
      return 0;
    }
    // The worker waits in SendMessageW until this returns, so the bar stands still for the
    // picture. Cancel is posted, not sent: the dialog takes it from its queue after this handler
    // has ended and the worker is free again.
    if (msg == WM_SHOOT) {
      auto* dialog = reinterpret_cast<CProgressDlg*>(lParam);
      wxWindow* window = WxWindowOf(dialog);
      // The message can arrive before the window is visible, so events are run until it is, for at
      // most three seconds; the pause after it leaves time for painting.
      shownOnScreen = testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000);
      testing::Pump(300);
      barPosition = int(dialog->GetDlgItem(IDC_TAG_PROGRESS_BAR)->SendMessage(PBM_GETPOS));
      caption = dialog->GetWindowText().str();
      testing::SaveArtifact(testing::Screenshot(window), "tag_refresh_progress.png");
      // The user presses "Отмена".
      dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  int logLines = 0;
  std::vector<UINT> sent;
  bool shownOnScreen = false;
  // Stays at -1 if the picture was never asked for.
  int barPosition = -1;
  std::u16string caption;
};

class ProgressDlgGui : public opcua::test::SuiteTestServer<ProgressDlgGui> {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    RegisterServerDialogResources();
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", WS_OVERLAPPEDWINDOW, RECT{0, 0, 640, 480}, nullptr, 0));
    // Every box gets Yes, so each change found is also applied.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box);
      return IDYES;
    });
    server = doc->AddElement(lo::kOPCUAServer);
    server->AddElement(lo::kConnectionParams)->SetAttribute(lo::kServerUrl, text::Utf8ToUtf16(server_->url()).c_str());
  }
  // The window is destroyed while events can still be run, and the short pump lets what that
  // leaves in the queue finish before the next test.
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    frame.DestroyWindow();
    testing::Pump(50);
  }
  ConfigNode* Tag(const char* identifier, const char16_t* name, const char16_t* folder) {
    ConfigNode* tag = server->AddElement(lo::kOPCUATag);
    tag->SetAttributeInt(lo::kNamespaceIndex, 1);
    tag->SetAttributeInt(lo::kIdentifierType, lo::kIdentifierStringType);
    tag->SetAttribute(lo::kIdentifierString, text::Utf8ToUtf16(identifier).c_str());
    tag->SetAttribute(lo::kBrowseName, name);
    tag->SetAttribute(lo::kDisplayName, name);
    tag->SetAttribute(lo::kBrowseFolder, folder);
    return tag;
  }
  // Ten tags: two renamed, one moved, one deleted, the rest as on the server.
  void PlantTags() {
    Tag("Plant.Double", u"Double", u"Objects\\Plant\\");
    Tag("Plant.Int32", u"OldInt", u"Objects\\Plant\\");
    Tag("Plant.Boolean", u"Boolean", u"Objects\\Plant\\");
    Tag("Plant.Gone", u"Gone", u"Objects\\Plant\\");
    Tag("Plant.Deep.Level1.Level2.Level3.Level4.Leaf", u"Leaf", u"Objects\\Plant\\Old\\");
    Tag("Plant.Float", u"Float", u"Objects\\Plant\\");
    Tag("Plant.Byte", u"OldByte", u"Objects\\Plant\\");
    Tag("Plant.Int16", u"Int16", u"Objects\\Plant\\");
    Tag("Plant.UInt16", u"UInt16", u"Objects\\Plant\\");
    Tag("Plant.UInt32", u"UInt32", u"Objects\\Plant\\");
  }

  TestFrame frame;
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = nullptr;
  std::vector<MessageBoxRequest> boxes;
  MessageBoxHandler previous_;
};

TEST_F(ProgressDlgGui, BarAdvancesAndCancelStopsAfterTheTagInHand) {
  PlantTags();
  OpcUaConnection connection;
  connection.serverUrl = text::Utf8ToUtf16(server_->url());
  std::unique_ptr<opcua::Client> client = ConnectOpcUaClient(connection);
  ASSERT_NE(client, nullptr);
  ClientAddressSpace space(*client);
  std::vector<TagCheckResult> results;
  // Atomic because the worker counts while the test's thread reads.
  std::atomic<int> checked{0};
  // Declared ahead of the dialog because the callback captures it, while the address is known only
  // once the dialog exists. It must be set before DoModal, as the fifth check passes it on.
  CProgressDlg* shown = nullptr;
  // Slowed down, so that a person could watch the bar.
  CProgressDlg dialog(
      [&](ConfigNode& tag) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TagCheckResult result = CheckUaTag(space, tag);
        SendMessageW(&frame, WM_LOGLINE, 1, LPARAM(u"[OPC UA] checked"));
        // Sent from inside the fifth check, before its result is returned, so four tags are
        // finished when the bar is read.
        if (++checked == 5) SendMessageW(&frame, WM_SHOOT, 0, LPARAM(shown));
        return result;
      },
      server, &results, &frame);
  shown = &dialog;
  // The result is IDOK even after Cancel; Cancelled() is what tells the two apart.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(frame.shownOnScreen);
  EXPECT_EQ(frame.barPosition, 30) << "after the fourth of ten tags";
  EXPECT_EQ(frame.caption, u"Cбор информации по тегам...");
  EXPECT_TRUE(dialog.Cancelled());
  // The fifth check is certain, since it causes the cancel. A sixth may already have begun by the
  // time the dialog takes the posted click.
  EXPECT_GE(checked, 5);
  EXPECT_LE(checked, 6) << "the worker stops at the next tag";
  // Each check sends one line and waits until the frame has handled it, so none may be lost during
  // the modal loop.
  EXPECT_EQ(frame.logLines, checked.load());
  // Renamed Int32, deleted Gone and moved Leaf are among the first five.
  ASSERT_GE(results.size(), 3u);
  // Only tags with a finding are kept, in the order of the tags: Double and Boolean leave no
  // entry, so OldInt comes first.
  EXPECT_EQ(results[0].displayName, u"Int32");
  EXPECT_EQ(results[1].missing, 1);
  EXPECT_EQ(results[2].browseFolder, u"Objects\\Plant\\Deep\\Level1\\Level2\\Level3\\Level4\\");
}

TEST_F(ProgressDlgGui, WholeCommandAsksAndApplies) {
  PlantTags();
  RunUaTagRefresh(&frame, server, nullptr);
  // OldInt, Gone, Leaf and OldByte each raise a question; the six tags that match the server raise
  // none.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[3].text, u"Описание тега \"Objects\\Plant\\OldByte\" изменилось на \"Byte\". Обновить данные?");
  // In the order of the tags: OldInt updated, Gone deleted, Leaf deleted and added anew, OldByte
  // updated.
  EXPECT_EQ(frame.sent, (std::vector<UINT>{WM_UPDATETAG, WM_DELETETAG, WM_DELETETAG, WM_ADDTAG, WM_UPDATETAG}));
  // Ten tags less Gone; the deleted Leaf is made up for by its copy.
  EXPECT_EQ(UaTagsOf(*server).size(), 9u);
}

// Nobody is there to close the progress dialog, so the command must come back by itself when there
// is nothing to check.
TEST_F(ProgressDlgGui, ServerWithoutTagsClosesAtOnce) {
  RunUaTagRefresh(&frame, server, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(frame.sent.empty());
}

}  // namespace
}  // namespace qiro::admin
