// The refresh inside the main frame, without a display, against the
// node-opcua plant server: a page of a server or tag item runs the command
// from its handler, the answers reach the frame's tree (a moved tag shown
// once, under its new folder, at the end of its server; emptied folders
// gone), and a page whose own tag moves outlives its handler.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "SuiteTestServer.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/frame/MainFrame.h"
#include "admin/frame/tests/SiteFixture.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/ServerResources.h"
#include "admin/tagcheck/UaTagRefresh.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using text::Utf16ToUtf8;

// SetUp registers a dialog template under this id, which the page's constructor refers to.
constexpr UINT kRefreshPageTemplate = 9101;

// Stands in for the server and tags page: its button runs the refresh for
// the page's server or tag item.
class RefreshPage : public CTreePropertyPage {
 public:
  RefreshPage() : CTreePropertyPage(kRefreshPageTemplate) { ++live; }
  ~RefreshPage() override { --live; }
  void OnRefresh() {
    EventScope inHandler;  // as a button click
    CTreeItem* item = GetItem();
    if (item->kind == kTreeServer) {
      RunUaTagRefresh(this, static_cast<CTreeItemOPCServer*>(item)->element, nullptr);
    } else if (item->kind == kTreeTag) {
      ConfigNode* tag = static_cast<CTreeItemOPCTag*>(item)->element;
      RunUaTagRefresh(this, tag->GetParent(), tag);
    }
    // Reads a member after the refresh, so the page object itself must have survived the answers;
    // the flag then tells whether its window did too.
    windowAfterRefresh = m_hWnd != nullptr && IsWindow(m_hWnd);
  }
  bool windowAfterRefresh = false;
  // Pages constructed and not yet destroyed; TearDown expects none left over.
  static inline int live = 0;
};

// Builds a site with one layer and one OPC UA server, opens it in a real main frame and keeps the
// server's tree item for the tests.
class TagRefreshFrame : public opcua::test::SuiteTestServer<TagRefreshFrame> {
 protected:
  void SetUp() override {
    testing::UseProgramFolder(root_.path() + "/program");
    RegisterAdminResources();
    RegisterServerDialogResources();
    DialogTemplate page;
    page.id = kRefreshPageTemplate;
    page.style = WS_CHILD | WS_CAPTION;
    page.rect = {0, 0, 120, 80};
    ModuleResources(nullptr).AddDialog(page);
    ASSERT_TRUE(StartAdminLibraries());
    // Answers Yes to each box and keeps its text, so the size of boxes is the number of questions
    // asked, plus a warning if the connection failed.
    previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return int(IDYES);
    });
    // Ignores the kind asked for, so the page of a selected item is a RefreshPage, which the casts
    // in the tests rely on.
    CMainFrame::SetPageFactory(
        [](int) -> std::unique_ptr<CTreePropertyPage> { return std::make_unique<RefreshPage>(); });

    // Four stored tags, one for each outcome: Double matches the server, OldInt has an outdated
    // name, Leaf lies under the wrong folder, and Gone has no node.
    const std::string opc = "<QiroOPC>\n<OPCUAServer>\n<ConnectionParams>\nServerUrl: " + server_->url() +
                            "\n</ConnectionParams>\n" + Tag("Plant.Double", "Double", "Objects\\Plant\\") +
                            Tag("Plant.Int32", "OldInt", "Objects\\Plant\\") +
                            Tag("Plant.Deep.Level1.Level2.Level3.Level4.Leaf", "Leaf", "Objects\\Old\\") +
                            Tag("Plant.Gone", "Gone", "Objects\\Plant\\") + "</OPCUAServer>\n</QiroOPC>\n";
    frame_ = new CMainFrame;
    ConfigNode* layers = FindServiceLayers(frame_->Config().document.get());
    ConfigNode* layer = layers->AddElement(kLayerElement);
    layer->SetAttribute(kLayerPath, testing::MakeSiteLayer(root_.path() + "/plant.qlayer", opc).c_str());
    layer->SetAttribute(kLayerWinLogin, u"false");
    ASSERT_TRUE(frame_->LoadFrame(IDR_MAINFRAME));
    // The layer is the first child of the second top-level item.
    HTREEITEM layerItem = tree().GetChildItem(tree().GetNextSiblingItem(tree().GetRootItem()));
    ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
    // The server item appears only after the layer was opened: first child of the layer item, then
    // first child of that.
    serverItem_ = tree().GetChildItem(tree().GetChildItem(layerItem));
    ASSERT_NE(serverItem_, nullptr);
  }
  void TearDown() override {
    // The frame goes first, then the queue is pumped so that pages waiting for deletion are gone
    // before they are counted. The frame is null if SetUp stopped early.
    if (frame_) frame_->DestroyWindow();
    PumpQueuedMessages();
    EXPECT_EQ(RefreshPage::live, 0);
    CMainFrame::SetPageFactory(nullptr);
    // The handler set in SetUp captures this fixture and must not stay behind it.
    SetMessageBoxHandler(previousBoxes_);
    win32::test::SetProgramPath(u"");
  }

  // One name fills both the browse and display name. No tag id is written, and QiroID 5 is the
  // binding looked for after a move.
  static std::string Tag(const char* id, const char* name, const char* folder) {
    return std::string("<OPCUATag>\nbrowseName: ") + name + "\nnamespaceIndex: 1\ndisplayName: " + name +
           "\nidentifierType: 3\nidentifierString: " + id + "\nbrowseFolder: " + folder + "\nQiroID: 5\n</OPCUATag>\n";
  }
  CTreeCtrl& tree() { return frame_->Tree(); }
  // The items below the given one as text, siblings split by commas and children in braces, as in
  // "Plant{Double,OldInt,Gone}". The item itself is not named.
  std::string Shape(HTREEITEM item) {
    std::string out;
    for (HTREEITEM i = tree().GetChildItem(item); i; i = tree().GetNextSiblingItem(i)) {
      if (!out.empty()) out += ",";
      out += Utf16ToUtf8(tree().GetItemText(i).view());
      if (tree().GetChildItem(i)) out += "{" + Shape(i) + "}";
    }
    return out;
  }
  // Depth first, an item before its children; gives the first match or null.
  HTREEITEM Find(HTREEITEM parent, const char16_t* text) {
    for (HTREEITEM i = tree().GetChildItem(parent); i; i = tree().GetNextSiblingItem(i)) {
      if (tree().GetItemText(i) == text) return i;
      if (HTREEITEM inner = Find(i, text)) return inner;
    }
    return nullptr;
  }

  win32::testing::TempRoot root_;
  CMainFrame* frame_ = nullptr;
  HTREEITEM serverItem_ = nullptr;
  MessageBoxHandler previousBoxes_;
  std::vector<std::u16string> boxes;
};

TEST_F(TagRefreshFrame, ServerItemRefreshUpdatesTheTree) {
  EXPECT_EQ(Shape(serverItem_), "Objects{Plant{Double,OldInt,Gone},Old{Leaf}}");
  tree().SelectItem(serverItem_);
  auto* page = static_cast<RefreshPage*>(frame_->CurrentPage());
  ASSERT_NE(page, nullptr);
  page->OnRefresh();
  // OldInt, Leaf and Gone each raise a question; Double has no finding.
  EXPECT_EQ(boxes.size(), 3u);
  // Int32 keeps its place because a rename is done in place. Leaf gets a new chain of folders, and
  // Old disappears with its only tag.
  EXPECT_EQ(Shape(serverItem_), "Objects{Plant{Double,Int32,Deep{Level1{Level2{Level3{Level4{Leaf}}}}}}}");
  EXPECT_TRUE(frame_->IsModified());
  // The moved tag is last of its server and keeps its binding.
  auto* server = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), serverItem_))->element;
  ConfigNode* last = server->lastChild;
  EXPECT_EQ(std::u16string(last->GetAttribute(layeropc::kDisplayName)), u"Leaf");
  EXPECT_EQ(last->GetAttributeInt(layeropc::kQiroID, -1), 5);
  // The stored text has no tag id, so a positive one shows that the moved copy carries an id given
  // since loading.
  EXPECT_GT(last->GetAttributeInt(layeropc::kTagId, -1), 0);
}

TEST_F(TagRefreshFrame, TagPageWhoseTagMovesOutlivesItsHandler) {
  tree().SelectItem(Find(serverItem_, u"Leaf"));
  auto* page = static_cast<RefreshPage*>(frame_->CurrentPage());
  ASSERT_NE(page, nullptr);
  page->OnRefresh();
  // The tag's old item was deleted during the call, yet the page can still be read until the queue
  // is pumped.
  EXPECT_TRUE(page->windowAfterRefresh);
  // Only Leaf was checked, so OldInt and Gone stay in the tree below.
  EXPECT_EQ(boxes.size(), 1u);
  PumpQueuedMessages();  // the page of the deleted item goes now
  // From here the pointer may be compared but no longer followed.
  EXPECT_NE(frame_->CurrentPage(), page);
  EXPECT_EQ(Shape(serverItem_), "Objects{Plant{Double,OldInt,Gone,Deep{Level1{Level2{Level3{Level4{Leaf}}}}}}}");
}

}  // namespace
}  // namespace qiro::admin
