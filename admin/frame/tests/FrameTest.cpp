// The main frame without a display, on the GIS stand-ins: the tree built
// from the service configuration, layers opened and closed, the private
// messages, the save table, the selection rule and deferred page
// destruction, the layout plan and the command states.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "admin/gisui/AdminLibraries.h"
#include "admin/frame/MainFrame.h"
#include "admin/pages/GridPropertyPage.h"
#include "admin/pages/PpgOPCHistory.h"
#include "admin/pages/tests/StandinLibraries.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/res/PageDialogs.h"
#include "admin/res/AdminResources.h"
#include "common/config/LayerLogin.h"
#include "common/doc/ConfigReader.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/Resources.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/tests/TempRoot.h"
#include "standins/gis/GisTestHooks.h"
#include "admin/frame/tests/SiteFixture.h"

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;
using namespace mfc;
using text::U;
using text::Utf16ToUtf8;

// SetUp registers a dialog template under this id and TestPage is constructed with it; the two
// must agree for the page to get its window.
constexpr UINT kTestPageTemplate = 9001;

// A page that refuses to be left while `refuse` is set, and whose button
// deletes its own tag.
class TestPage : public CTreePropertyPage {
 public:
  // The factory hands pages to the frame, so a test holds none of them itself. This count lets
  // TearDown prove that each page made was also destroyed.
  TestPage() : CTreePropertyPage(kTestPageTemplate) { ++live; }
  ~TestPage() override { --live; }
  // Just the saving direction fails. Loading still works while `refuse` is set, so a page can be
  // shown and then refuse to be left.
  void DoDataExchange(CDataExchange* dx) override {
    if (dx->m_bSaveAndValidate && refuse) dx->Fail();
  }
  // The page must belong to an OPC tag item, since the cast is unchecked. SendMessage returns
  // after the frame has handled the deletion, and the code then goes on using this object, so the
  // frame has to put off destroying the page until the handler is done.
  void DeleteOwnTag() {
    auto* tag = static_cast<CTreeItemOPCTag*>(GetItem());
    GetTopLevelParent()->SendMessage(WM_DELETETAG, 1, LPARAM(tag->element));
    // Still inside the handler: the page and its window must still be here.
    windowAfterDelete = m_hWnd != nullptr && IsWindow(m_hWnd);
  }
  bool windowAfterDelete = false;
  // Static because the frame creates the pages: a test sets the flag for whichever page is in
  // view. SetUp clears it, so a test that ends early does not affect the next one.
  static inline bool refuse = false;
  static inline int live = 0;
};

// Gives each test its own temporary program folder, a scripted message box and simple test pages.
// A test makes its layer files, calls MakeFrame, queues replies in `answers_`, sends the frame its
// private messages and then checks the tree, `boxes_` and the files on disk.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/program";
    // The folder is set before the libraries start, because the library handle below is looked up
    // by its path in that folder.
    testing::UseProgramFolder(folder_);
    RegisterAdminResources();
    DialogTemplate page;
    page.id = kTestPageTemplate;
    page.style = WS_CHILD | WS_CAPTION;
    page.rect = {0, 0, 120, 80};
    ModuleResources(nullptr).AddDialog(page);
    ASSERT_TRUE(StartAdminLibraries());
    // RTLD_NOLOAD gives a handle to the copy that is already loaded and never loads a second one,
    // so the hooks found through it act on the library the frame uses. It therefore has to come
    // after StartAdminLibraries.
    void* lib = dlopen((folder_ / "libqirolib.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    failNext_ = reinterpret_cast<QiroGisTest_FailNextFn>(dlsym(lib, "QiroLibTest_FailNext"));
    chooseLayer_ =
        reinterpret_cast<QiroLibTest_ScriptChooseLayerFileFn>(dlsym(lib, "QiroLibTest_ScriptChooseLayerFile"));
    // Each box is recorded before it is answered. Replies are taken from the front of the queue,
    // for warnings as well as for questions, and an empty queue replies IDOK. A test must
    // therefore count the boxes in between when it queues more than one answer.
    previousBoxes_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      if (answers_.empty()) return int(IDOK);
      int a = answers_.front();
      answers_.pop_front();
      return a;
    });
    // The factory is global to CMainFrame, so it is set before a frame exists and taken back in
    // TearDown. Giving no page for the server folder makes the frame handle a selected item
    // without a page.
    CMainFrame::SetPageFactory([](int kind) -> std::unique_ptr<CTreePropertyPage> {
      if (kind == kTreeServerFolder) return nullptr;  // a kind without a page here
      return std::make_unique<TestPage>();
    });
    TestPage::refuse = false;
  }
  void TearDown() override {
    // The order matters here: destroying the window releases the pages, the pump runs the
    // destructions that were put off to the message queue, and after that the count of live pages
    // must be zero.
    if (frame_) frame_->DestroyWindow();
    PumpQueuedMessages();
    EXPECT_EQ(TestPage::live, 0);
    // These hooks outlive the fixture, and the box handler captures `this`, so they are put back
    // before the object goes.
    CMainFrame::SetPageFactory(nullptr);
    CMainFrame::SetAddServerDialog(nullptr);
    SetMessageBoxHandler(previousBoxes_);
    win32::test::SetProgramPath(u"");
  }

  std::u16string MakeLayer(const std::string& name, const std::string& opc) {
    return testing::MakeSiteLayer(root_.path() + "/" + name, opc);
  }

  CMainFrame* MakeFrame(const std::vector<std::u16string>& layerPaths) {
    // The entries are added to the configuration in memory between construction and LoadFrame,
    // which builds the tree from them. They are not in the file until a save. The frame is created
    // with plain new because it is deleted together with its window.
    frame_ = new CMainFrame;
    ConfigNode* layers = FindServiceLayers(frame_->Config().document.get());
    for (const auto& path : layerPaths) {
      ConfigNode* e = layers->AddElement(kLayerElement);
      e->SetAttribute(kLayerPath, path.c_str());
      e->SetAttribute(kLayerWinLogin, u"false");
    }
    EXPECT_TRUE(frame_->LoadFrame(IDR_MAINFRAME));
    return frame_;
  }

  // User and password default to empty strings, so `{path}` alone lists a layer without an
  // account.
  struct ListedLayer {
    std::u16string path;
    const char16_t* user = u"";
    const char16_t* password = u"";
  };
  // Writes the service configuration with these layers, as the site had it
  // before the program started.
  static void ListLayersInTheFile(const std::vector<ListedLayer>& entries) {
    // Loads the present file, adds the entries and saves it through the same holder. It has to run
    // before MakeFrame, because the frame reads the configuration when it is created.
    ServiceConfigHolder site = MakeServiceConfigHolder();
    LoadServiceConfigDocument(site);
    ConfigNode* layers = FindServiceLayers(site.document.get());
    for (const ListedLayer& entry : entries) {
      ConfigNode* e = layers->AddElement(kLayerElement);
      e->SetAttribute(kLayerPath, entry.path.c_str());
      e->SetAttribute(kLayerWinLogin, u"false");
      e->SetAttribute(kLayerUserName, entry.user);
      e->SetAttribute(kLayerPassword, entry.password);
    }
    ASSERT_TRUE(SaveServiceConfigDocument(site));
  }

  CTreeCtrl& tree() { return frame_->Tree(); }
  // The tree has two top items: the service parameters first and the list of layers as its next
  // sibling.
  HTREEITEM LayersRoot() { return tree().GetNextSiblingItem(tree().GetRootItem()); }
  HTREEITEM Child(HTREEITEM parent, int index) {
    // Counts from 0 and gives null when the parent has fewer children than asked for.
    HTREEITEM c = tree().GetChildItem(parent);
    while (c && index-- > 0) c = tree().GetNextSiblingItem(c);
    return c;
  }
  // Writes a part of the tree as text, siblings split by commas and children in braces, so that
  // one comparison checks names, order and nesting: a folder A with tags T1 and T2 reads
  // "A{T1,T2}". Without an item it starts at the top; with one it lists the children and leaves
  // out the item itself. An item that shows a button but has no children yet gets no braces.
  std::string Shape(HTREEITEM item = nullptr) {
    std::string out;
    for (HTREEITEM i = item ? tree().GetChildItem(item) : tree().GetRootItem(); i; i = tree().GetNextSiblingItem(i)) {
      if (!out.empty()) out += ",";
      out += Utf16ToUtf8(tree().GetItemText(i).view());
      if (tree().GetChildItem(i)) out += "{" + Shape(i) + "}";
    }
    return out;
  }
  std::u16string LastLogLine() {
    // An empty log gives an empty string, so a test that expects a line fails on the comparison
    // and does not read row -1.
    const int rows = frame_->LogList().GetItemCount();
    return rows ? frame_->LogList().GetItemText(rows - 1, 0).str() : std::u16string();
  }
  std::string Text(HTREEITEM item) { return item ? Utf16ToUtf8(tree().GetItemText(item).view()) : "(none)"; }

  win32::testing::TempRoot root_;
  fs::path folder_;
  // Not owned here. A test that closes the window must set this to null, or TearDown would use a
  // deleted frame.
  CMainFrame* frame_ = nullptr;
  MessageBoxHandler previousBoxes_;
  std::vector<std::u16string> boxes_;
  std::deque<int> answers_;
  QiroGisTest_FailNextFn failNext_ = nullptr;
  QiroLibTest_ScriptChooseLayerFileFn chooseLayer_ = nullptr;
};

const char* const kOpc = testing::kSiteOpc;

TEST_F(FrameTest, BuildsTheTreeFromTheServiceConfiguration) {
  MakeFrame({u"/a.qlayer", u"", u"/b.qlayer"});
  EXPECT_EQ(Shape(), "Параметры службы,Слои Qiro{/a.qlayer,/b.qlayer}");
  // The layer list is selected at start, not the first item, and the caption shows its name.
  EXPECT_EQ(tree().GetSelectedItem(), LayersRoot());
  EXPECT_EQ(RecordOf(tree(), tree().GetRootItem())->kind, kTreeServiceParams);
  EXPECT_EQ(RecordOf(tree(), LayersRoot())->kind, kTreeLayerList);
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"Слои Qiro");
  EXPECT_NE(frame_->CurrentPage(), nullptr);
  // A layer that was never opened has no children, as the shape above shows, yet reports that it
  // has some. That gives it the button whose first expansion opens it.
  EXPECT_TRUE(tree().ItemHasChildren(Child(LayersRoot(), 0)));
  EXPECT_EQ(frame_->GetMenu() ? GetMenuItemCount(frame_->GetMenu()) : 0, 3);
}

TEST_F(FrameTest, OpensAndClosesALayerAndKeepsItsStructure) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), layerItem));
  // Expanding the item takes the same road as the user does; other tests send WM_OPENLAYER to get
  // an open layer without it.
  tree().Expand(layerItem, TVE_EXPAND);  // the first expansion opens it
  ASSERT_TRUE(layer->IsOpen());
  EXPECT_TRUE(frame_->IsModified());  // its tags went into the tree
  HTREEITEM folder = Child(layerItem, 0);
  // Browse folders become nested items: T1 and T2 sit under A and B below their server. An array
  // tag has one child for each of its elements, here [0], [1] and [-3].
  EXPECT_EQ(Shape(layerItem),
            "OPC серверы{Sim.1{A{B{T1,T2}},Arr{[0],[1],[-3]}},opc.tcp://127.0.0.1:4840{Давление}},Журнал событий");
  EXPECT_EQ(RecordOf(tree(), folder)->kind, kTreeServerFolder);
  EXPECT_EQ(RecordOf(tree(), Child(layerItem, 1))->kind, kTreeHistory);
  int image = 0, selected = 0;
  tree().GetItemImage(layerItem, image, selected);
  EXPECT_EQ(image, kImageLayerOpen);
  EXPECT_TRUE(tree().GetItemState(layerItem, TVIS_BOLD) & TVIS_BOLD);

  // Own database under the empty key; two types on one database, each read.
  ASSERT_EQ(layer->structure.size(), 3u);
  for (const char16_t* key : {u"", u"Pump", u"Valve"}) {
    const LayerDatabaseEntry& e = layer->structure.at(key);
    EXPECT_EQ(e.name, u"Plant");
    ASSERT_EQ(e.queries.size(), 1u);
    EXPECT_EQ(e.queries.at(0).name, u"Valves");
    EXPECT_EQ(e.queries.at(0).fields.at(u"Pressure"), u"Давление");
  }

  // Select a tag, then close: the selection goes to the layer.
  HTREEITEM t1 = tree().GetChildItem(Child(Child(Child(folder, 0), 0), 0));
  // T1 is among the items that the close removes, so the frame has to move the selection off it
  // first.
  tree().SelectItem(t1);
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"T1");
  // No reply is queued, so a box shown on the way would get IDOK. The layer closes all the same.
  frame_->SendMessage(WM_SAVECLOSELAYER, 0, LPARAM(layer));
  EXPECT_FALSE(layer->IsOpen());
  EXPECT_EQ(tree().GetSelectedItem(), layerItem);
  EXPECT_EQ(tree().GetChildItem(layerItem), nullptr);
  // The children are gone but the button stays, or the layer could not be expanded again.
  EXPECT_TRUE(tree().ItemHasChildren(layerItem));
  EXPECT_EQ(layer->structure.size(), 3u);  // kept
  // The next expansion opens it again.
  tree().Expand(layerItem, TVE_EXPAND);
  EXPECT_TRUE(layer->IsOpen());
}

// The history item shows the program's history page; a box ticked there is
// in the layer's file after a save, with no other item selected first.
TEST_F(FrameTest, HistoryPageTickSurvivesASaveWithoutLeavingThePage) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  MakeFrame({path});
  // Pages made from here on are the program's own. The switch comes after MakeFrame, so the first
  // page in view was still a test page.
  CMainFrame::SetPageFactory(nullptr);  // the program's pages
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  tree().Expand(layerItem, TVE_EXPAND);
  // Child 0 of an open layer is the server folder, child 1 the event history.
  tree().SelectItem(Child(layerItem, 1));
  auto* page = dynamic_cast<CPpgOPCHistory*>(frame_->CurrentPage());
  ASSERT_NE(page, nullptr);
  auto* box = static_cast<CButton*>(page->GetDlgItem(IDC_HISTORY_WRITE));
  ASSERT_NE(box, nullptr);
  box->SetCheck(BST_CHECKED);
  // Setting a check from code sends no click, so the notification is sent by hand, as the button
  // would send it to its page.
  page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_HISTORY_WRITE, BN_CLICKED), LPARAM(box));
  EXPECT_TRUE(frame_->IsModified());
  answers_ = {IDYES};  // "Сохранить сделанные изменения?"
  EXPECT_TRUE(frame_->OnSave());
  EXPECT_FALSE(frame_->IsModified());
  // Opens the layer file apart from the frame, so the check sees what was written to disk and not
  // what the frame holds in memory.
  std::optional<std::string> saved = gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("WriteHistory: 1"), std::string::npos) << *saved;
}

// Ctrl+S with an edit the page in view has not handed over yet (the
// layer's password typed, the history box set without its click) or has
// (grid cells, which write at once without a window): the question comes
// and the files hold what the page shows.
TEST_F(FrameTest, CtrlSSavesWhatThePageInViewHolds) {
  const std::u16string path = MakeLayer("plant.qlayer", testing::kSiteTagsOpc);
  MakeFrame({path});
  CMainFrame::SetPageFactory(nullptr);  // the program's pages
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  // Opening the layer marked the frame as modified. Saving that first means each case below starts
  // unmodified, and the question it counts comes from its own edit.
  answers_ = {IDYES};
  ASSERT_TRUE(frame_->OnSave());  // the open marked the frame
  HTREEITEM folder = Child(layerItem, 0);
  // Reads the file anew at each call, so the same lambda serves for every case after its save. A
  // missing item reads as an empty string.
  auto opc = [&] { return gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc").value_or(""); };
  auto config = [&](const char16_t* attribute) {
    // Loads the saved file into a holder of its own. The password is an attribute of the first
    // layer element, the other names asked for are service parameters.
    ServiceConfigHolder saved(frame_->Config().path);
    LoadServiceConfigDocument(saved);
    const ConfigNode* element = std::u16string_view(attribute) == kLayerPassword
                                    ? FindServiceLayers(saved.document.get())->FindChild(kFindElements, kLayerElement)
                                    : FindServiceParams(saved.document.get());
    return Utf16ToUtf8(element->GetAttribute(attribute));
  };
  // The cast gives null for a page without a grid, so this may be called only while a grid page is
  // in view.
  auto grid = [&] { return dynamic_cast<CGridPropertyPage*>(frame_->CurrentPage())->GetGrid(); };
  auto page = [&] { return frame_->CurrentPage(); };
  // `edit` works on whatever page is in view when it is called, so the loop has to select `item`
  // first. `stored` runs after the save and reads back what reached the disk, giving the found
  // text itself on a mismatch so that the failure shows it.
  struct Case {
    const char* page;
    HTREEITEM item;
    std::function<void()> edit;
    std::function<std::string()> stored;
    std::string expected;  // empty: nothing to save, nothing asked
  } cases[] = {
      {"layer", layerItem,
       [&] {
         // The focus stays in the box after the text is set. The page gets no loss of focus to
         // react to, and the save has to fetch the text itself.
         CWnd* box = page()->GetDlgItem(IDC_PPG_PASSWORD);
         box->SetFocus();
         box->SetWindowText(u"n3w");
       },
       [&] { return config(kLayerPassword); }, "n3w"},
      {"layer list", LayersRoot(), [] {}, [] { return std::string(); }, ""},
      {"service parameters", tree().GetRootItem(), [&] { testing::UserEdit(grid(), 0, 1, u"2500"); },
       [&] { return config(kDataWriteRate); }, "2500"},
      {"server", Child(folder, 0), [&] { testing::UserEdit(grid(), 0, 1, u"opc.tcp://127.0.0.1:4845"); },
       [&] { return opc().find("ServerUrl: opc.tcp://127.0.0.1:4845") != std::string::npos ? "written" : opc(); },
       "written"},
      {"tag", Child(Child(folder, 0), 0), [&] { testing::UserEdit(grid(), 3, 1, u"750"); },
       [&] { return opc().find("RefreshRate: 750") != std::string::npos ? "written" : opc(); }, "written"},
      {"history", Child(layerItem, 1),
       [&] { static_cast<CButton*>(page()->GetDlgItem(IDC_HISTORY_WRITE))->SetCheck(BST_CHECKED); },
       [&] { return opc().find("WriteHistory: 1") != std::string::npos ? "written" : opc(); }, "written"},
      {"REST tag", Child(Child(folder, 1), 0), [&] { testing::UserEdit(grid(), 3, 1, u"1500"); },
       [&] { return opc().find("RefreshRate: 1500") != std::string::npos ? "written" : opc(); }, "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Selecting the next item leaves the page of the case before. Its edit is saved by then, so
    // the change of page adds no modification of its own.
    tree().SelectItem(c.item);
    ASSERT_NE(page(), nullptr);
    c.edit();
    boxes_.clear();
    // Assigned, not appended: the layer list case asks nothing and leaves its reply unused, which
    // must not pass to the next case.
    answers_ = {IDYES};
    frame_->SendMessage(WM_COMMAND, ID_FILE_SAVE_CONFIG);
    EXPECT_EQ(boxes_.size(), c.expected.empty() ? 0u : 1u);
    EXPECT_FALSE(frame_->IsModified());
    EXPECT_EQ(c.stored(), c.expected);
  }
}

// A page that refuses what it holds (the layer page without a path) stops
// Ctrl+S and the close with its own message: nothing is asked or written.
TEST_F(FrameTest, APageThatRefusesItsEditsStopsSaveAndClose) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  CMainFrame::SetPageFactory(nullptr);
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  ASSERT_TRUE(frame_->IsModified());
  // The page in view after the open is the layer's, and it does not accept an empty path.
  frame_->CurrentPage()->GetDlgItem(IDC_PPG_PATH)->SetWindowText(u"");
  frame_->SendMessage(WM_COMMAND, ID_FILE_SAVE_CONFIG);
  // The refusal is the single box, so the page is asked for its data before the question about
  // saving. Had the question come first, it would stand here too.
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Путь к слою не задан."});
  EXPECT_TRUE(frame_->IsModified());
  boxes_.clear();
  // A close goes through the same check, and the refusal keeps the window.
  frame_->SendMessage(WM_CLOSE);
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Путь к слою не задан."});
  EXPECT_TRUE(IsWindow(frame_));
}

TEST_F(FrameTest, ALayerThatDoesNotOpenStaysClosed) {
  MakeFrame({u"/no/such.qlayer"});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  // The handler's result is 0 when the layer did not open and 1 when it did.
  EXPECT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], u"Не удалось открыть слой /no/such.qlayer.");
  int image = 0, selected = 0;
  tree().GetItemImage(layerItem, image, selected);
  EXPECT_EQ(image, kImageLayerClosed);
  // A failed open leaves neither the open image nor half-built children behind.
  EXPECT_EQ(tree().GetChildItem(layerItem), nullptr);
}

// A layer whose OPC configuration cannot be read is reported with the
// reason and stays closed; another open layer keeps its edits.
struct UnreadableCase {
  // Covers two kinds of failure. With `failingCall` null the content itself is bad and fails at
  // each try; with a name the content is good and one library call fails once, so a second try
  // succeeds.
  const char* name;
  std::string opc;
  const char* failingCall;  // of the map library, failing once
  const char* reason;
  // Makes the test framework print the case by name and not as raw bytes of the struct.
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableLayer : public FrameTest, public ::testing::WithParamInterface<UnreadableCase> {};

std::string NestedTooDeep() {
  // The root and kConfigMaxDepth elements inside it come to one level more than the limit. None is
  // closed: the reader must give up on the depth before it could miss an end tag.
  std::string opc = "<QiroOPC>\n";
  for (int i = 0; i < kConfigMaxDepth; ++i) opc += "<OPCUAServer>\n";
  return opc;
}

TEST_P(UnreadableLayer, IsReportedAndStaysClosed) {
  const UnreadableCase& c = GetParam();
  const std::u16string bad = MakeLayer("bad.qlayer", c.opc);
  MakeFrame({MakeLayer("plant.qlayer", kOpc), bad});
  HTREEITEM good = Child(LayersRoot(), 0);
  HTREEITEM badItem = Child(LayersRoot(), 1);
  tree().Expand(good, TVE_EXPAND);
  ASSERT_TRUE(static_cast<CTreeItemLayer*>(RecordOf(tree(), good))->IsOpen());
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), badItem));
  // Set after the other layer is open, since the failure hits the next call of that name and would
  // otherwise be used up by the good layer.
  if (c.failingCall) failNext_(c.failingCall, 1, int32_t(0x80004005));
  tree().Expand(badItem, TVE_EXPAND);

  const std::u16string expected = u"Не удалось открыть слой " + bad + u".\n" + U(c.reason);
  ASSERT_EQ(boxes_.size(), 1u);
  // Compared up to the length of the expected text, because the message of the failed read goes on
  // with the library's own error.
  EXPECT_EQ(boxes_[0].substr(0, expected.size()), expected) << Utf16ToUtf8(boxes_[0]);
  CListCtrl& log = frame_->LogList();
  ASSERT_GE(log.GetItemCount(), 1);
  // A log row is a single line, so the frame writes the text of the box there with spaces for its
  // line feeds.
  std::u16string line = expected;
  std::replace(line.begin(), line.end(), u'\n', u' ');
  EXPECT_EQ(log.GetItemText(log.GetItemCount() - 1, 0).str().substr(0, line.size()), line);
  EXPECT_FALSE(layer->IsOpen());
  // The flag alone is not enough: the map layer and the parsed document must be let go as well, so
  // that the next try starts from nothing.
  EXPECT_FALSE(layer->layer);
  EXPECT_EQ(layer->document, nullptr);
  EXPECT_EQ(tree().GetChildItem(badItem), nullptr);
  int image = 0, selected = 0;
  tree().GetItemImage(badItem, image, selected);
  EXPECT_EQ(image, kImageLayerClosed);
  // The other layer and its unsaved edits are still there.
  EXPECT_TRUE(frame_->IsModified());
  // rfind with position 0 matches just at the start, so this asks whether the text begins with the
  // servers.
  EXPECT_EQ(Shape(good).rfind("OPC серверы{Sim.1{", 0), 0u);
  // Not expanded: the next expansion tries again.
  EXPECT_EQ(tree().GetItemState(badItem, TVIS_EXPANDEDONCE | TVIS_EXPANDED), 0u);
  tree().Expand(badItem, TVE_EXPAND);
  // The failed call was used up by the first expansion, so that layer now opens. The one nested
  // too deep fails again for the same reason.
  EXPECT_EQ(layer->IsOpen(), c.failingCall != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, UnreadableLayer,
    ::testing::Values(UnreadableCase{"NestedTooDeep", NestedTooDeep(), nullptr,
                                     "Элементы конфигурации OPC слоя вложены глубже 256 уровней."},
                      UnreadableCase{"ReadFails", kOpc, "ReadItem", "Ошибка чтения конфигурации OPC слоя: "}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// A database that answers "done" without its query list ends the structure
// walk as an error does: logged, and the layer opens with what was read.
TEST_F(FrameTest, AMissingQueryListEndsTheStructureWalkAndIsLogged) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  void* qb = dlopen((folder_ / "libqb.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The hook sits in another library than `failNext_`. Failing with S_OK means that the call
  // reports success and gives no list, a case that a check of the result code alone would let
  // pass.
  reinterpret_cast<QiroGisTest_FailNextFn>(dlsym(qb, "QbTest_FailNext"))("GetQueries", 1, S_OK);
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  tree().Expand(layerItem, TVE_EXPAND);
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), layerItem));
  ASSERT_TRUE(layer->IsOpen());
  EXPECT_TRUE(boxes_.empty());
  CListCtrl& log = frame_->LogList();
  // One row and no box: a broken database walk is a note in the log and does not keep the layer
  // from opening.
  ASSERT_EQ(log.GetItemCount(), 1);
  EXPECT_EQ(log.GetItemText(0, 0).str(), com::ComError(E_POINTER).ErrorMessage());
  // The full walk of this layer gives three entries, as in the test of opening and closing. It
  // stopped in the first, so the layer's own database has its name but no queries, and Pump and
  // Valve were not reached.
  ASSERT_EQ(layer->structure.size(), 1u);
  EXPECT_EQ(layer->structure.at(u"").name, u"Plant");
  EXPECT_TRUE(layer->structure.at(u"").queries.empty());
  EXPECT_EQ(Shape(layerItem).rfind("OPC серверы{Sim.1{", 0), 0u);
}

// LayerOpenPath needs just a layer element, so no frame is built. Server paths get the login put
// in after the scheme: the Windows login mark, or user and password. Characters that would split
// the address are escaped, so "a:b@c" becomes "a%3Ab%40c" and the one plain colon and at sign are
// those that were added. The scheme and the login flag match in either case, an empty password
// still leaves its colon, and a file path comes back unchanged.
TEST(LayerOpenPath, LoginPartsOfServerLayers) {
  struct Case {
    const char16_t* path;
    const char16_t* winLogin;
    const char16_t* user;
    const char16_t* password;
    const char16_t* expected;
  } cases[] = {
      {u"QIRO://h/x", u"TRUE", u"", u"", u"QIRO://$dembf$@h/x"},
      {u"qiro://h/x", u"false", u"u", u"", u"qiro://u:@h/x"},
      {u"qiro://h/x", u"false", u"a:b@c", u"p/w%d", u"qiro://a%3Ab%40c:p%2Fw%25d@h/x"},
      {u"/data/plant.qlayer", u"false", u"u", u"p", u"/data/plant.qlayer"},
      {u"qiro:", u"true", u"", u"", u"qiro:$dembf$@"},
  };
  for (const Case& c : cases) {
    // The element belongs to this tree, so the tree has to stay alive until the path is checked.
    ConfigNodePtr doc = MakeConfigTree();
    ConfigNode* e = doc->AddElement(kLayerElement);
    e->SetAttribute(kLayerPath, c.path);
    e->SetAttribute(kLayerWinLogin, c.winLogin);
    e->SetAttribute(kLayerUserName, c.user);
    e->SetAttribute(kLayerPassword, c.password);
    EXPECT_EQ(LayerOpenPath(*e), c.expected) << Utf16ToUtf8(c.path);
  }
}

TEST_F(FrameTest, AddAndDeleteLayers) {
  MakeFrame({});
  // A null script makes the library's layer choice end as cancelled.
  chooseLayer_(nullptr);
  frame_->SendMessage(WM_ADDLAYER, 1, 0);  // cancelled
  EXPECT_FALSE(frame_->IsModified());
  // The second path is the first with a "/./" in it. Paths are compared after such parts are
  // resolved, so three requests give two items and one refusal.
  for (const char16_t* path : {u"/site/a.qlayer", u"/site/./a.qlayer", u"/site/b.qlayer"}) {
    chooseLayer_(path);
    frame_->SendMessage(WM_ADDLAYER, 1, 0);
  }
  EXPECT_TRUE(frame_->IsModified());
  // The same layer again is refused with a word.
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Слой /site/a.qlayer уже есть в списке слоёв."});
  EXPECT_EQ(Shape(LayersRoot()), "/site/a.qlayer,/site/b.qlayer");
  EXPECT_EQ(tree().GetSelectedItem(), Child(LayersRoot(), 1));
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), Child(LayersRoot(), 1)));
  ConfigNode* element = layer->element;
  // A layer added by hand starts with the Windows login. User and password are there as attributes
  // from the beginning, even though that login does not use them.
  EXPECT_EQ(std::u16string(element->GetAttribute(kLayerWinLogin)), u"true");
  EXPECT_NE(element->FindChild(kFindAttributes, kLayerUserName), nullptr);
  EXPECT_NE(element->FindChild(kFindAttributes, kLayerPassword), nullptr);

  // Deleting the selected layer moves the selection to the previous one.
  frame_->SendMessage(WM_DELETELAYER, 0, LPARAM(element));
  EXPECT_EQ(Shape(LayersRoot()), "/site/a.qlayer");
  EXPECT_EQ(tree().GetSelectedItem(), Child(LayersRoot(), 0));
  int left = 0;
  // Counts the elements in the configuration itself. A deletion that took away just the tree item
  // would bring the layer back at the next start.
  for (ConfigNode* c = FindServiceLayers(frame_->Config().document.get())->firstChild; c; c = c->nextSibling)
    left += text::EqualsNoCase(c->GetName(), kLayerElement) ? 1 : 0;
  EXPECT_EQ(left, 1);
  // An element of no item: nothing.
  ConfigNodePtr stray = MakeConfigTree();
  EXPECT_EQ(frame_->SendMessage(WM_DELETELAYER, 0, LPARAM(stray.get())), 0);
}

// Without a script the map library asks the program's file dialog for an
// existing layer file.
TEST_F(FrameTest, AddLayerAsksTheFileDialog) {
  MakeFrame({});
  std::vector<FileDialogRequest> asked;
  std::optional<FileDialogAnswer> answer;
  // The handler reads `answer` by reference, so assigning it changes the reply to the next dialog;
  // without a value the dialog counts as cancelled.
  FileDialogHandler previous = SetFileDialogHandler([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return answer;
  });
  frame_->SendMessage(WM_ADDLAYER, 1, 0);  // cancelled
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].open);
  EXPECT_TRUE(asked[0].flags & OFN_FILEMUSTEXIST);
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[0].patterns, std::vector<std::u16string>{u"*.qlayer"});
  // Filter indexes count from 1, so this is the "*.qlayer" filter.
  EXPECT_EQ(asked[0].filterIndex, 1);
  EXPECT_EQ(Shape(LayersRoot()), "");
  EXPECT_FALSE(frame_->IsModified());

  answer = FileDialogAnswer{u"/site/Насосная.qlayer", 1};
  frame_->SendMessage(WM_ADDLAYER, 1, 0);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Shape(LayersRoot()), "/site/Насосная.qlayer");
  EXPECT_EQ(tree().GetSelectedItem(), Child(LayersRoot(), 0));
  EXPECT_TRUE(frame_->IsModified());
  // A path longer than the library's buffer is not taken.
  answer = FileDialogAnswer{u"/site/" + std::u16string(260, u'a') + u".qlayer", 1};
  // The path has 6 + 260 + 7 = 273 characters. It is dropped whole and not cut, since a shortened
  // path would name some other file.
  frame_->SendMessage(WM_ADDLAYER, 1, 0);
  EXPECT_EQ(Shape(LayersRoot()), "/site/Насосная.qlayer");
  // The handler captures locals of this test and must not stay installed after they are gone.
  SetFileDialogHandler(previous);
}

TEST_F(FrameTest, AddServerOfEachKind) {
  // Even an empty configuration gives the layer its server folder, which the new servers need as a
  // parent.
  MakeFrame({MakeLayer("plant.qlayer", "<QiroOPC>\n</QiroOPC>\n")});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  HTREEITEM folderItem = Child(layerItem, 0);
  auto* folder = static_cast<CTreeItemOPCFolder*>(RecordOf(tree(), folderItem));
  int nextKind = 0;
  OPCServerParams next;
  bool accept = true;
  // Replaces the dialog for adding a server. The locals are captured by reference, so each step
  // sets kind, parameters and acceptance before it sends WM_ADDSERVER.
  CMainFrame::SetAddServerDialog([&](int& kind, OPCServerParams& r) {
    kind = nextKind;
    r = next;
    return accept;
  });
  struct Case {
    int kind;
    const char16_t* name;
    std::string attributes;  // of ConnectionParams, in order
  } cases[] = {
      {0, u"Sim.1", "ProgID,Remote,Host,Authentication,UserName,Password,Domain,OPCDADEVICE"},
      {1, u"opc.tcp://127.0.0.1:1",
       "ServerUrl,Authentication,AuthenticationCert,UserName,Password,Encrypt,Certificate,PrivateKey"},
      {2, u"https://127.0.0.1/api", "ServerUrl,Authentication,UserName,Password,RESTAPI"},
  };
  for (const Case& c : cases) {
    next = OPCServerParams{};
    nextKind = c.kind;
    // The name or address goes through ProgID for each of the three kinds; kinds 1 and 2 store it
    // as a server address, as their attribute lists show.
    next.ProgID = c.name;
    frame_->SendMessage(WM_ADDSERVER, 1, LPARAM(folder));
    // New servers are appended, so the last child of the folder's element is the one just made.
    ConfigNode* server = folder->element->lastChild;
    ASSERT_NE(server, nullptr);
    std::string names;
    // Attributes are nodes in the same child list as elements, so walking the siblings gives their
    // names in the order in which they are written.
    for (ConfigNode* a = server->FindChild(kFindElements, layeropc::kConnectionParams)->firstChild; a;
         a = a->nextSibling)
      names += (names.empty() ? "" : ",") + Utf16ToUtf8(a->GetName());
    EXPECT_EQ(names, c.attributes) << c.kind;
    EXPECT_EQ(tree().GetSelectedItem(), FindItemByNode(tree(), server));
  }
  EXPECT_EQ(Shape(folderItem), "Sim.1,opc.tcp://127.0.0.1:1,https://127.0.0.1/api");
  // Kind 3: only the flag; cancelled or empty name: nothing.
  const size_t servers = tree().GetCount();
  nextKind = 3;
  frame_->SendMessage(WM_ADDSERVER, 1, LPARAM(folder));
  EXPECT_EQ(tree().GetCount(), servers);
  accept = false;
  // Back to a kind that does add a server, so that the cancelled dialog is the one reason left for
  // nothing to happen.
  nextKind = 0;
  frame_->SendMessage(WM_ADDSERVER, 1, LPARAM(folder));
  EXPECT_EQ(tree().GetCount(), servers);
}

TEST_F(FrameTest, DeletingTheSelectedTagPrunesEmptyBrowseFolders) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  // The path down is the layer, its server folder, the first server, then the browse folders A and
  // B, with T1 and T2 in B.
  HTREEITEM server = Child(Child(layerItem, 0), 0);
  HTREEITEM b = Child(Child(server, 0), 0);
  auto* t1 = static_cast<CTreeItemOPCTag*>(RecordOf(tree(), Child(b, 0)));
  auto* t2 = static_cast<CTreeItemOPCTag*>(RecordOf(tree(), Child(b, 1)));
  ConfigNode* t2Element = t2->element;
  tree().SelectItem(Child(b, 0));
  frame_->SendMessage(WM_DELETETAG, 1, LPARAM(t1->element));
  EXPECT_EQ(Text(tree().GetSelectedItem()), "T2");  // next sibling
  // With T1 gone T2 has moved up to index 0.
  tree().SelectItem(Child(b, 0));
  frame_->SendMessage(WM_DELETETAG, 1, LPARAM(t2Element));
  // B and A went with their last tag; the selection went up to B, then on
  // to A's next sibling.
  EXPECT_EQ(Shape(server), "Arr{[0],[1],[-3]}");
  EXPECT_EQ(Text(tree().GetSelectedItem()), "Arr");
  auto* serverRecord = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), server));
  // Lists what the server element still holds. Both deleted tags are gone from the document too,
  // and there is no element for A or B, because browse folders exist in the tree alone.
  std::string left;
  for (ConfigNode* c = serverRecord->element->firstChild; c; c = c->nextSibling)
    left += Utf16ToUtf8(c->GetName()) + ";";
  EXPECT_EQ(left, "ConnectionParams;OPCDAArrayTag;");
}

TEST_F(FrameTest, APageThatDeletesItsOwnItemOutlivesItsHandler) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  HTREEITEM uaServer = Child(Child(layerItem, 0), 1);
  // This server has a single tag, so after its deletion there is no sibling left to select.
  tree().SelectItem(Child(uaServer, 0));
  auto* page = static_cast<TestPage*>(frame_->CurrentPage());
  ASSERT_NE(page, nullptr);
  {
    // While this scope lives, the frame takes itself to be inside an event handler, so the deleted
    // page is kept until the handler has returned.
    EventScope inHandler;  // as a button click
    page->DeleteOwnTag();
    EXPECT_TRUE(page->windowAfterDelete);
  }
  // The put-off destruction waits in the message queue. Without the pump the tag's page would
  // still be counted below.
  PumpQueuedMessages();
  EXPECT_EQ(tree().GetSelectedItem(), uaServer);
  EXPECT_EQ(TestPage::live, 1);  // only the server's page
}

TEST_F(FrameTest, APageThatRefusesKeepsTheSelection) {
  MakeFrame({u"/a.qlayer", u"/b.qlayer"});
  HTREEITEM a = Child(LayersRoot(), 0);
  tree().SelectItem(a);
  // Set after the first selection, which would otherwise be refused as well. UserSelect acts as a
  // click does and tells whether the page let the selection go.
  TestPage::refuse = true;
  EXPECT_FALSE(tree().UserSelect(Child(LayersRoot(), 1)));
  EXPECT_EQ(tree().GetSelectedItem(), a);
  TestPage::refuse = false;
  tree().UserSelect(Child(LayersRoot(), 1));
  EXPECT_EQ(Text(tree().GetSelectedItem()), "/b.qlayer");
}

TEST_F(FrameTest, LogLinesAndTagUpdates) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  frame_->SendMessage(WM_LOGLINE, 1, LPARAM(u"first"));
  // The command toggles the log. A line that arrives while it is hidden is dropped, which is why
  // three messages leave two rows.
  frame_->OnViewLog();
  frame_->SendMessage(WM_LOGLINE, 1, LPARAM(u"while hidden"));
  frame_->OnViewLog();
  frame_->SendMessage(WM_LOGLINE, 1, LPARAM(u"second"));
  ASSERT_EQ(frame_->LogList().GetItemCount(), 2);
  EXPECT_EQ(frame_->LogList().GetItemText(1, 0).str(), u"second");
  EXPECT_FALSE(frame_->IsModified());

  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  HTREEITEM uaTag = Child(Child(Child(layerItem, 0), 1), 0);
  tree().SelectItem(uaTag);
  auto* tag = static_cast<CTreeItemOPCTag*>(RecordOf(tree(), uaTag));
  // The document is changed first and the message sent after it. WM_UPDATETAG carries no text: the
  // frame reads the new name from the element.
  tag->element->SetAttribute(layeropc::kDisplayName, u"Расход");
  frame_->SendMessage(WM_UPDATETAG, 1, LPARAM(tag->element));
  EXPECT_EQ(Text(uaTag), "Расход");
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"Расход");

  // A server follows its edited address: the item always, the caption while
  // the server is the one shown.
  HTREEITEM daServer = Child(Child(layerItem, 0), 0);
  HTREEITEM uaServer = Child(Child(layerItem, 0), 1);
  // The address is an attribute of ConnectionParams, but the message wants the server element, so
  // the calls below go back up through GetParent.
  auto params = [&](HTREEITEM item) {
    return static_cast<CTreeItemOPCServer*>(RecordOf(tree(), item))
        ->element->FindChild(kFindElements, layeropc::kConnectionParams);
  };
  tree().SelectItem(uaServer);
  params(uaServer)->SetAttribute(layeropc::kServerUrl, u"opc.tcp://127.0.0.1:4841");
  frame_->SendMessage(WM_UPDATETAG, 1, LPARAM(params(uaServer)->GetParent()));
  EXPECT_EQ(Text(uaServer), "opc.tcp://127.0.0.1:4841");
  // The item's record keeps a copy of the text, and it has to follow along with the tree and the
  // caption.
  EXPECT_EQ(RecordOf(tree(), uaServer)->text, u"opc.tcp://127.0.0.1:4841");
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"opc.tcp://127.0.0.1:4841");
  // This kind of server takes its name from ProgID and not from an address.
  params(daServer)->SetAttribute(layeropc::kProgID, u"Sim.2");
  frame_->SendMessage(WM_UPDATETAG, 1, LPARAM(params(daServer)->GetParent()));
  EXPECT_EQ(Text(daServer), "Sim.2");
  // The caption still shows the other server, because that one is selected.
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"opc.tcp://127.0.0.1:4841");
}

TEST_F(FrameTest, LogSaveAppendsTheRowsInTheAnsiCodePage) {
  MakeFrame({});
  std::string target = root_.path() + "/saved.log";
  // `target` is captured by reference, so the later assignment moves the next save to another file
  // without a new handler.
  auto previous = SetFileDialogHandler([&](const FileDialogRequest& r) -> std::optional<FileDialogAnswer> {
    EXPECT_FALSE(r.open);
    return FileDialogAnswer{text::Utf8ToUtf16(target), 1};
  });
  auto read = [&] {
    std::string bytes;
    // Opened in binary mode, so that the carriage returns which the save writes are compared as
    // they are.
    if (std::FILE* f = std::fopen(target.c_str(), "rb")) {
      char buffer[256];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
      std::fclose(f);
    }
    return bytes;
  };
  frame_->OnSaveLog();  // an empty log makes an empty file
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(read(), "");
  frame_->SendMessage(WM_LOGLINE, 1, LPARAM(u"a"));
  frame_->SendMessage(WM_LOGLINE, 1, LPARAM(u"Давление"));
  frame_->OnSaveLog();
  frame_->OnSaveLog();  // appended again
  EXPECT_EQ(read(), "a\r\nДавление\r\na\r\nДавление\r\n");
  EXPECT_TRUE(boxes_.empty());
  target = root_.path() + "/no/such/folder/x.log";  // cannot be opened: a warning
  frame_->OnSaveLog();
  ASSERT_EQ(boxes_.size(), 1u);
  // The warning names the file that could not be opened.
  EXPECT_NE(boxes_[0].find(text::Utf8ToUtf16(target)), std::u16string::npos);
  frame_->OnClearLog();
  EXPECT_EQ(frame_->LogList().GetItemCount(), 0);
  SetFileDialogHandler(previous);
}

TEST_F(FrameTest, SaveTable) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  frame_->OnSave();  // unmodified: nothing asked
  EXPECT_TRUE(boxes_.empty());
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  ASSERT_TRUE(frame_->IsModified());

  answers_ = {IDNO};
  frame_->OnSave();
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Сохранить сделанные изменения?"});
  EXPECT_TRUE(frame_->IsModified());

  boxes_.clear();
  answers_ = {IDYES};
  // Fails the next write of a layer item once. The first box is the question, the second the
  // warning about the failed write.
  failNext_("WriteItem", 1, int32_t(0x80004005));
  EXPECT_FALSE(frame_->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  // With the layer's reason, in the box and in the log.
  EXPECT_EQ(Utf16ToUtf8(boxes_[1].substr(0, boxes_[1].find(u'\n'))),
            "Не удалось сохранить изменения в слой " + Text(layerItem));
  EXPECT_NE(boxes_[1].find(u"item write failed on purpose"), std::u16string::npos);
  EXPECT_NE(LastLogLine().find(u"item write failed on purpose"), std::u16string::npos);
  EXPECT_TRUE(frame_->IsModified());  // a write failed: still marked

  boxes_.clear();
  const std::string configPath = frame_->Config().path;
  // The failure set above is used up, so this time the layer can be written and the configuration
  // file is what fails. The box therefore names the file's path.
  fs::remove(configPath);  // the configuration can no longer be written
  answers_ = {IDYES};
  EXPECT_FALSE(frame_->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[1]),
            "Не удалось сохранить изменения в слой " + configPath + "\n" + "No such file or directory");
  EXPECT_NE(LastLogLine().find(u"No such file or directory"), std::u16string::npos);
  EXPECT_TRUE(frame_->IsModified());

  // Closing after a failed save asks whether to close anyway.
  boxes_.clear();
  // Three boxes use these two replies: IDYES goes to the question about saving, IDNO to the
  // warning, and the question about closing finds the queue empty and gets IDOK. That is not a
  // yes, so the window stays.
  answers_ = {IDYES, IDNO};
  frame_->SendMessage(WM_CLOSE);
  EXPECT_TRUE(IsWindow(frame_));
  ASSERT_EQ(boxes_.size(), 3u);

  boxes_.clear();
  // An empty file in the same place is enough for the configuration to be written again.
  std::FILE* f = std::fopen(configPath.c_str(), "w");
  std::fclose(f);
  answers_ = {IDYES};
  EXPECT_TRUE(frame_->OnSave());
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(frame_->IsModified());
}

// A layer locked by another writer is not saved, and the operator is told why.
TEST_F(FrameTest, ALockedLayerIsReportedWithTheReason) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  MakeFrame({path});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  // A second connection to the layer's file plays the other program. BEGIN IMMEDIATE takes
  // SQLite's write lock at once and does not wait for a first write, so the frame's save meets it
  // for certain.
  gisstore::Database other(Utf16ToUtf8(path), gisstore::Database::Mode::OpenExisting);
  other.Exec("BEGIN IMMEDIATE");  // holds the write lock
  answers_ = {IDYES};
  EXPECT_FALSE(frame_->OnSave());
  // Released before the checks, so an assertion that ends the test early leaves no lock behind.
  other.Exec("ROLLBACK");
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[1].substr(0, boxes_[1].find(u'\n'))),
            "Не удалось сохранить изменения в слой " + Text(layerItem));
  EXPECT_NE(boxes_[1].find(u"database is locked"), std::u16string::npos) << Utf16ToUtf8(boxes_[1]);
  EXPECT_NE(LastLogLine().find(u"database is locked"), std::u16string::npos) << Utf16ToUtf8(LastLogLine());
  EXPECT_TRUE(frame_->IsModified());
}

// A layer listed twice in the configuration gets one item and a log line;
// its edit reaches the file, and the configuration lists it once after Save.
// The first entry is kept, however it is spelt.
struct ListedTwice {
  // Both spellings reach the same file; the suite below varies a "." part, a slash at the end and
  // doubled slashes.
  const char* name;
  const char* first;  // below the test's root; the layer is "plant.qlayer"
  const char* again;
};
void PrintTo(const ListedTwice& c, std::ostream* os) { *os << c.name; }
class LayerListedTwice : public FrameTest, public ::testing::WithParamInterface<ListedTwice> {};

TEST_P(LayerListedTwice, IsOpenedOnce) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  const std::u16string first = U(root_.path() + GetParam().first);
  const std::u16string again = U(root_.path() + GetParam().again);
  MakeFrame({first, again});
  // The item shows the first entry just as it was written, even where that spelling is the odd
  // one.
  EXPECT_EQ(Shape(LayersRoot()), Utf16ToUtf8(first));
  EXPECT_EQ(Utf16ToUtf8(LastLogLine()), "Слой " + Utf16ToUtf8(again) +
                                            " указан в конфигурации службы повторно: в списке он оставлен один раз, "
                                            "повтор удаляется при сохранении.");
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), layerItem));
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(layer)), 1);
  ConfigNode* server = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), Child(Child(layerItem, 0), 0)))->element;
  // The edit goes straight into the document without telling the frame. The save still asks,
  // because opening the layer has already marked the frame as modified.
  server->FindChild(kFindElements, layeropc::kOPCDATag)->SetAttributeInt(layeropc::kRefreshRate, 2500);
  answers_ = {IDYES};
  ASSERT_TRUE(frame_->OnSave());
  // One box means that the layer was written once. A second item over the same file would have
  // found it changed and asked again.
  EXPECT_EQ(boxes_.size(), 1u);
  std::optional<std::string> saved = gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("RefreshRate: 2500"), std::string::npos) << *saved;
  std::ifstream file(frame_->Config().path);
  const std::string config((std::istreambuf_iterator<char>(file)), {});
  // The first and the last place of the name agree only if it does not occur twice.
  EXPECT_EQ(config.find("plant.qlayer"), config.rfind("plant.qlayer")) << config;
}

INSTANTIATE_TEST_SUITE_P(Spellings, LayerListedTwice,
                         ::testing::Values(ListedTwice{"Dot", "/plant.qlayer", "/./plant.qlayer"},
                                           ListedTwice{"TrailingSlashFirst", "/plant.qlayer/", "/plant.qlayer"},
                                           ListedTwice{"TrailingSlashAgain", "/plant.qlayer", "//plant.qlayer//"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries the service opens as layers of their own stay with their accounts:
// one server layer under two accounts, and a relative path that the service
// resolves from its own working folder. Each is said in the log.
TEST_F(FrameTest, EntriesTheServiceOpensApartStayWithTheirAccounts) {
  const std::u16string absolute = MakeLayer("water.qlayer", kOpc);
  // The first two entries differ just in their account. The last two can be one file, depending on
  // the folder from which the relative path is resolved.
  ListLayersInTheFile({{u"qiro://host/water.qlayer", u"alice", u"a-secret"},
                       {u"qiro://host/water.qlayer", u"bob", u"b-secret"},
                       {absolute},
                       {u"water.qlayer"}});
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is changed just while the frame builds
  // its list and put back straight after.
  fs::current_path(root_.path());  // where the relative path reaches the same file
  MakeFrame({});
  fs::current_path(before);
  EXPECT_EQ(Shape(LayersRoot()),
            "qiro://host/water.qlayer,qiro://host/water.qlayer," + Utf16ToUtf8(absolute) + ",water.qlayer");
  const int rows = frame_->LogList().GetItemCount();
  // Ends the test here if the rows are missing, before `rows - 2` could turn negative.
  ASSERT_GE(rows, 2);
  const std::string kept =
      " (другая учётная запись или относительный путь, который служба отсчитывает от своей "
      "рабочей папки): обе записи оставлены.";
  EXPECT_EQ(
      Utf16ToUtf8(frame_->LogList().GetItemText(rows - 2, 0).view()),
      "Слой qiro://host/water.qlayer может быть тем же слоем, что и qiro://host/water.qlayer выше в списке" + kept);
  EXPECT_EQ(Utf16ToUtf8(frame_->LogList().GetItemText(rows - 1, 0).view()),
            "Слой water.qlayer может быть тем же слоем, что и " + Utf16ToUtf8(absolute) + " выше в списке" + kept);

  // Nothing was edited, and an unmodified frame saves nothing, so the mark is set by hand.
  frame_->SetModified();
  answers_ = {IDYES};
  ASSERT_TRUE(frame_->OnSave());
  ServiceConfigHolder saved = MakeServiceConfigHolder();
  LoadServiceConfigDocument(saved);
  std::vector<std::string> accounts;
  // Reads the saved file back. Four lines in the old order show that no entry was merged and that
  // each kept its own user and password.
  for (const ConfigNode* e = FindServiceLayers(saved.document.get())->firstChild; e; e = e->nextSibling)
    accounts.push_back(Utf16ToUtf8(e->GetAttribute(kLayerPath)) + " " + Utf16ToUtf8(e->GetAttribute(kLayerUserName)) +
                       ":" + Utf16ToUtf8(e->GetAttribute(kLayerPassword)));
  EXPECT_EQ(accounts, (std::vector<std::string>{"qiro://host/water.qlayer alice:a-secret",
                                                "qiro://host/water.qlayer bob:b-secret", Utf16ToUtf8(absolute) + " :",
                                                "water.qlayer :"}));
}

// Two entries of one layer file, both open: the edit of the first reaches
// the file, and the second does not write over it without a question.
TEST_F(FrameTest, TwoEntriesOfOneLayerDoNotUndoEachOthersEdit) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  // The different users are what keeps these two entries apart; with equal accounts the second
  // would be dropped as a repeat.
  ListLayersInTheFile({{path, u"typed"}, {path}});
  MakeFrame({});
  ASSERT_EQ(Shape(LayersRoot()), Utf16ToUtf8(path) + "," + Utf16ToUtf8(path));
  HTREEITEM items[] = {Child(LayersRoot(), 0), Child(LayersRoot(), 1)};
  // Both are opened before the edit, so each holds the content as it was before either saved.
  for (HTREEITEM item : items) ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), item))), 1);
  ConfigNode* server = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), Child(Child(items[0], 0), 0)))->element;
  server->FindChild(kFindElements, layeropc::kOPCDATag)->SetAttributeInt(layeropc::kRefreshRate, 47902);

  // IDYES starts the save, which writes the first entry. The second entry then finds the file
  // different from what it had read and asks, and IDNO leaves the first one's edit in place.
  answers_ = {IDYES, IDNO};
  EXPECT_FALSE(frame_->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[1]),
            "Конфигурация OPC слоя " + Utf16ToUtf8(path) +
                " изменилась после того, как программа её прочитала: её сохранила другая программа или другая "
                "запись этого слоя. Записать поверх неё изменения, сделанные здесь?\n\n«Да» — перезаписать её, "
                "«Нет» — не сохранять её: изменения останутся несохранёнными.");
  EXPECT_EQ(Utf16ToUtf8(LastLogLine()), "Изменения не сохранены в " + Utf16ToUtf8(path) +
                                            ": он изменился после того, как программа его прочитала.");
  // One part was left unsaved by choice, so the save counts as failed and the frame keeps its
  // mark.
  EXPECT_TRUE(frame_->IsModified());
  std::optional<std::string> saved = gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("RefreshRate: 47902"), std::string::npos) << *saved;
}

// Two copies of the program on one site, each with the configuration
// loaded: the one that saves second is asked before it writes over the
// other's save. "No" writes nothing and keeps its edits; "Yes" overwrites.
TEST_F(FrameTest, ASaveAsksBeforeWritingOverAnotherCopysSave) {
  MakeFrame({});
  // A holder of its own plays the second copy of the program. It saves after the frame has read
  // the file, so the frame's picture of the file is out of date.
  ServiceConfigHolder other = MakeServiceConfigHolder();
  LoadServiceConfigDocument(other);
  FindServiceParams(other.document.get())->SetAttributeInt(kLogPeriod, 20);
  ASSERT_TRUE(SaveServiceConfigDocument(other));

  // Another parameter than the one changed above, so the checks on the file can tell whose save it
  // holds.
  FindServiceParams(frame_->Config().document.get())->SetAttributeInt(kDataWriteRate, 3000);
  frame_->SetModified();
  const std::string path = frame_->Config().path;
  auto fileHolds = [&path](const std::string& line) {
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    return text.find(line) != std::string::npos;
  };
  answers_ = {IDYES, IDNO};
  EXPECT_FALSE(frame_->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[1]),
            "Файл конфигурации службы " + path +
                " изменился после того, как программа его прочитала: его сохранила другая программа. Записать "
                "поверх него изменения, сделанные здесь?\n\n«Да» — перезаписать файл, «Нет» — не сохранять его: "
                "изменения останутся несохранёнными.");
  EXPECT_TRUE(frame_->IsModified());
  EXPECT_TRUE(fileHolds("LogPeriod: 20"));
  EXPECT_FALSE(fileHolds("DataWriteRate: 3000"));

  boxes_.clear();
  // The refused save has not made the frame forget the difference: the same question comes again,
  // and this time yes writes over the file.
  answers_ = {IDYES, IDYES};
  EXPECT_TRUE(frame_->OnSave());
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_FALSE(frame_->IsModified());
  EXPECT_TRUE(fileHolds("DataWriteRate: 3000"));
  // Its own save is no change by another program.
  frame_->SetModified();
  boxes_.clear();
  answers_ = {IDYES};
  EXPECT_TRUE(frame_->OnSave());
  // After a save the frame compares with what it wrote itself, so just the usual question is left.
  EXPECT_EQ(boxes_.size(), 1u);
}

// The same for a layer's OPC configuration: another copy switched the
// layer's history on and saved; this copy's save of a server address asks.
TEST_F(FrameTest, ALayerSaveAsksBeforeWritingOverAnotherCopysSave) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  MakeFrame({path});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), layerItem))), 1);
  {
    // Opens the same layer file a second time, past the frame, and saves a change. The block ends
    // the life of this second layer before the frame saves.
    com::ComPtr<ILayer> layer = TheAdminLibraries().gisRoot->OpenLayer(path);
    ASSERT_TRUE(layer);
    ConfigNodePtr document;
    int32_t highest = 0;
    ASSERT_TRUE(LoadLayerOpcItem(layer.Get(), document, highest).loaded);
    FindLayerOpcRoot(document.get())
        ->FindChild(kFindElements, layeropc::kOPCHistory)
        ->SetAttributeInt(layeropc::kWriteHistory, 1);
    ASSERT_TRUE(SaveLayerOpcItem(layer.Get(), document.get()));
  }
  ConfigNode* ua = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), Child(Child(layerItem, 0), 1)))->element;
  // Changes the address in the frame's own document. It does not touch the history setting, so
  // either side's save can be recognised in the file.
  ua->FindChild(kFindElements, layeropc::kConnectionParams)
      ->SetAttribute(layeropc::kServerUrl, u"opc.tcp://127.0.0.1:47902");
  auto itemHolds = [&path](const std::string& line) {
    std::optional<std::string> saved = gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc");
    return saved && saved->find(line) != std::string::npos;
  };
  answers_ = {IDYES, IDNO};
  EXPECT_FALSE(frame_->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[1].find(u"Конфигурация OPC слоя " + path + u" изменилась"), std::u16string::npos);
  EXPECT_TRUE(frame_->IsModified());
  // After the no the file still holds the other copy's setting and nothing of this one.
  EXPECT_TRUE(itemHolds("WriteHistory: 1"));
  EXPECT_FALSE(itemHolds("47902"));

  answers_ = {IDYES, IDYES};
  EXPECT_TRUE(frame_->OnSave());
  EXPECT_FALSE(frame_->IsModified());
  EXPECT_TRUE(itemHolds("ServerUrl: opc.tcp://127.0.0.1:47902"));
}

// A service configuration that the service would not read is left as it is
// at start, with the reason in a box and in the log; a save first keeps it
// as a copy beside it and says where.
TEST_F(FrameTest, AConfigurationTheServiceDoesNotReadIsKeptUntilASaveCopiesIt) {
  const std::string layers = "<OPC-Layers>\r\n<Layer>\r\nPath: /maps/water.qlayer\r\n</Layer>\r\n</OPC-Layers>\r\n";
  std::string utf16be = "\xFE\xFF";
  // Puts a zero byte before each character, which is big-endian UTF-16 for plain ASCII text: "<"
  // becomes 00 3C. The two bytes FE FF in front are the matching byte order mark.
  for (char c : layers) utf16be += {'\0', c};
  const std::string path = MakeServiceConfigHolder().path;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // frame reads it.
  std::ofstream(path, std::ios::binary) << utf16be;
  MakeFrame({});
  const std::string reason = "Файл конфигурации службы " + path + " не прочитан: not text.";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[0]), reason +
                                        "\nСлужба его тоже не читает. Программа оставляет его как есть; перед первым "
                                        "сохранением он будет сохранён рядом как копия.");
  EXPECT_EQ(Utf16ToUtf8(LastLogLine()).substr(0, reason.size()), reason);
  auto content = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Starting the program must not alter the file, so the bytes are compared and not the text.
  EXPECT_EQ(content(path), utf16be);

  boxes_.clear();
  frame_->SetModified();
  answers_ = {IDYES};
  EXPECT_TRUE(frame_->OnSave());
  // The question first, then the note that says where the copy went.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(boxes_[1]),
            "Файл конфигурации службы, который служба не читала, сохранён как копия: " + path + ".refused");
  EXPECT_EQ(Utf16ToUtf8(LastLogLine()), Utf16ToUtf8(boxes_[1]));
  // The copy holds the refused bytes unchanged, while the file in its old place now has a
  // configuration that can be read.
  EXPECT_EQ(content(path + ".refused"), utf16be);
  EXPECT_NE(content(path).find("<OPC-Config>"), std::string::npos);
}

// "Закрыть" on a layer whose save fails keeps it open with its edits; the
// next save that works closes it with them.
TEST_F(FrameTest, AFailedSaveKeepsTheLayerOpen) {
  const std::u16string path = MakeLayer("plant.qlayer", kOpc);
  MakeFrame({path});
  HTREEITEM layerItem = Child(LayersRoot(), 0);
  auto* layer = static_cast<CTreeItemLayer*>(RecordOf(tree(), layerItem));
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(layer)), 1);
  ConfigNode* server = static_cast<CTreeItemOPCServer*>(RecordOf(tree(), Child(Child(layerItem, 0), 0)))->element;
  ConfigNode* tag = server->AddElement(layeropc::kOPCDATag);
  tag->SetAttribute(layeropc::kName, u"Added");
  // The element is already in the document; this message makes the frame give it a tree item.
  frame_->SendMessage(WM_ADDTAG, 1, LPARAM(tag));

  answers_ = {IDYES};
  failNext_("WriteItem", 1, int32_t(0x80004005));
  frame_->SendMessage(WM_SAVECLOSELAYER, 0, LPARAM(layer));
  ASSERT_EQ(boxes_.size(), 2u);  // the question and the warning
  EXPECT_TRUE(layer->IsOpen());
  EXPECT_TRUE(frame_->IsModified());
  // The new tag still has its item, so neither the tree nor the document was taken down when the
  // write failed.
  EXPECT_NE(frame_->FindItemByNode(tag), nullptr);

  // The failure was set for one call and is used up, so the same close request now saves and goes
  // through.
  answers_ = {IDYES};
  frame_->SendMessage(WM_SAVECLOSELAYER, 0, LPARAM(layer));
  EXPECT_FALSE(layer->IsOpen());
  std::optional<std::string> saved = gisstore::LayerFile(Utf16ToUtf8(path)).ReadItem("_qv.opc");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("Name: Added"), std::string::npos) << *saved;
}

// After a failed save, a close answered "No" closes without a second
// question: only a write failed in this close asks whether to close anyway.
TEST_F(FrameTest, NoToTheSaveQuestionClosesAfterAnEarlierFailure) {
  MakeFrame({MakeLayer("plant.qlayer", kOpc)});
  ASSERT_EQ(frame_->SendMessage(WM_OPENLAYER, 1, LPARAM(RecordOf(tree(), Child(LayersRoot(), 0)))), 1);
  answers_ = {IDYES};
  failNext_("WriteItem", 1, int32_t(0x80004005));
  EXPECT_FALSE(frame_->OnSave());
  boxes_.clear();
  answers_ = {IDNO};
  // The handle is copied because the frame object is deleted with its window and cannot be asked
  // afterwards.
  const HWND window = frame_->m_hWnd;
  frame_->SendMessage(WM_CLOSE);
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Сохранить сделанные изменения?"});
  EXPECT_FALSE(IsWindow(window));
  // Keeps TearDown from destroying the frame a second time. If the window is still there the
  // pointer stays, so that it is cleaned up as usual.
  if (!IsWindow(window)) frame_ = nullptr;  // it went with its window
}

TEST_F(FrameTest, ServiceCommandsFollowTheState) {
  MakeFrame({});
  // No service has this name, so the query ends in the unknown state on whichever machine the test
  // runs.
  frame_->SetServiceController(ServiceController(u"QiroNoSuchService"));
  frame_->QueryServiceState();
  EXPECT_EQ(frame_->ServiceStateValue(), kServiceUnknown);
  struct Probe : CCmdUI {
    // -1 means that the handler never called the method, which keeps "not handled" apart from
    // "disabled" or "unchecked".
    int enabled = -1, checked = -1;
    void Enable(BOOL on) override { enabled = on ? 1 : 0; }
    void SetCheck(int c) override { checked = c; }
  };
  auto update = [&](UINT id) {
    Probe p;
    p.m_nID = id;
    // Sends the same update request that a menu sends before it opens, and the probe records the
    // answer.
    frame_->OnCmdMsg(id, int(CN_UPDATE_COMMAND_UI), &p, nullptr);
    return p;
  };
  // Start stays available in the unknown state, while stop and restart do not, as neither makes
  // sense without a service known to run.
  EXPECT_EQ(update(ID_SERVICE_START).enabled, 1);
  EXPECT_EQ(update(ID_SERVICE_STOP).enabled, 0);
  EXPECT_EQ(update(ID_SERVICE_RESTART).enabled, 0);
  EXPECT_EQ(update(ID_VIEW_LOG).checked, 1);
  frame_->OnViewLog();
  EXPECT_EQ(update(ID_VIEW_LOG).checked, 0);
}

// The page wants 200 by 200 and `area` is what it has. What is missing comes from the bars first,
// down to their least size, and the frame grows by the rest. With a width of 20 the page lacks
// 180: the tree shrinks from 200 to 32 and gives 168, so the frame grows by 12. With a least size
// of 51 the tree gives 149 and the frame grows by 31. During a page switch the bars keep their
// size and the frame grows by the full amount.
TEST(FrameLayout, BarsGiveWayBeforeTheFrameGrows) {
  struct Case {
    CSize area;
    int tree, log;
    bool logShown, switching;
    int treeOut, logOut;
    CSize grow;
    // Most cases use the usual least size, so a case names its own just where the controls need
    // more.
    CSize least = {kMinBarSize, kMinBarSize};
  } cases[] = {
      {{300, 300}, 200, 100, true, false, 200, 100, {0, 0}},   // room enough
      {{150, 300}, 200, 100, true, false, 150, 100, {0, 0}},   // the tree gives 50
      {{20, 300}, 200, 100, true, false, 32, 100, {12, 0}},    // down to 32, then the frame grows
      {{150, 150}, 200, 100, true, true, 200, 100, {50, 50}},  // a page switch grows the frame
      {{300, 150}, 200, 100, true, false, 200, 50, {0, 0}},    // the log gives 50
      {{300, 100}, 200, 100, true, false, 200, 32, {0, 32}},
      {{300, 150}, 200, 100, false, false, 200, 100, {0, 50}},  // a hidden log has nothing to give
      // bars whose controls cannot be drawn smaller than 51
      {{20, 300}, 200, 100, true, false, 51, 100, {31, 0}, {51, 51}},
      {{300, 100}, 200, 100, true, false, 200, 51, {0, 51}, {51, 51}},
  };
  for (const Case& c : cases) {
    FrameLayoutPlan p = PlanFrameLayout(c.area, CSize(200, 200), c.least, c.tree, c.log, c.logShown, c.switching);
    EXPECT_EQ(p.treeWidth, c.treeOut) << c.area.cx << "x" << c.area.cy;
    EXPECT_EQ(p.logHeight, c.logOut) << c.area.cx << "x" << c.area.cy;
    EXPECT_EQ(p.grow.cx, c.grow.cx);
    EXPECT_EQ(p.grow.cy, c.grow.cy);
  }
}

}  // namespace
}  // namespace qiro::admin
