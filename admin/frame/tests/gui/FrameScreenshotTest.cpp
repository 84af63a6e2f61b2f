// The main frame on screen with an open layer: a tag selected, its caption,
// log lines in the log bar; the server and tags page of a server and of a
// tag, edited through the grid's view, tags added from a scripted browser
// and deleted. Kept as screenshots in the build's artifacts.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <stdlib.h>

#include <filesystem>

#include "admin/app/AdminApp.h"
#include "admin/frame/MainFrame.h"
#include "admin/frame/tests/SiteFixture.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/pages/GridPropertyPage.h"
#include "admin/pages/PpgServerAndTags.h"
#include "admin/pages/tests/StandinLibraries.h"
#include "admin/res/PageDialogs.h"
#include "admin/servers/ServerResources.h"
#include "common/config/ServiceConfig.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>
#include <wx/msgdlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

namespace fs = std::filesystem;
namespace lo = layeropc;
using mfc::HTREEITEM;

class FrameScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousAssert_ = wxSetAssertHandler(nullptr);
    char pattern[] = "/tmp/qiro-frame-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("QIRO_ROOT", (folder_ / "root").c_str(), 1);
    testing::UseProgramFolder(folder_, {"libqiroui.so", "libqirolib.so", "libqb.so", "lang"});
  }
  void TearDown() override {
    wxSetAssertHandler(previousAssert_);
    win32::test::SetProgramPath(u"");
    unsetenv("QIRO_ROOT");
    fs::remove_all(folder_);
  }

  // A started program with `opc` as its one layer's configuration.
  CMainFrame* Start(CQOPCAdminApp& app, const char* opc, int width, int height) {
    const std::u16string layer = testing::MakeSiteLayer((folder_ / "plant.qlayer").string(), opc);
    ServiceConfigHolder holder = MakeServiceConfigHolder();
    LoadServiceConfigDocument(holder);
    FindServiceLayers(holder.document.get())->AddElement(kLayerElement)->SetAttribute(kLayerPath, layer.c_str());
    EXPECT_TRUE(SaveServiceConfigDocument(holder));
    EXPECT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    if (!frame) return nullptr;
    frame->MoveWindow(20, 20, width, height);
    EXPECT_TRUE(mfc::testing::PumpUntil([&] { return mfc::WxWindowOf(frame)->IsShownOnScreen(); }, 3000));
    return frame;
  }

  fs::path folder_;
  wxAssertHandler_t previousAssert_ = nullptr;
};

// Where the tree shows the text of the first item below `from` that has it.
std::optional<wxRect> ShownTextRect(wxTreeCtrl& tree, wxTreeItemId from, const wxString& text) {
  if (!from.IsOk()) return std::nullopt;
  wxRect rect;
  if (tree.GetItemText(from) == text && tree.GetBoundingRect(from, rect, true)) return rect;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree.GetFirstChild(from, cookie); child.IsOk(); child = tree.GetNextChild(from, cookie))
    if (std::optional<wxRect> found = ShownTextRect(tree, child, text)) return found;
  return std::nullopt;
}

TEST_F(FrameScreenshotTest, FrameWithAnOpenLayerAndTheLog) {
  mfc::testing::ToolkitComplaints complaints;
  CQOPCAdminApp app;
  CMainFrame* frame = Start(app, testing::kSiteOpc, 900, 620);
  ASSERT_NE(frame, nullptr);
  wxWindow* frameWx = mfc::WxWindowOf(frame);

  mfc::CTreeCtrl& tree = frame->Tree();
  HTREEITEM layers = tree.GetNextSiblingItem(tree.GetRootItem());
  HTREEITEM layerItem = tree.GetChildItem(layers);
  ASSERT_NE(layerItem, nullptr);
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM folder = tree.GetChildItem(layerItem);
  tree.Expand(folder, mfc::TVE_EXPAND);
  HTREEITEM server = tree.GetChildItem(folder);
  tree.Expand(server, mfc::TVE_EXPAND);
  HTREEITEM ua = tree.GetNextSiblingItem(server);
  tree.Expand(ua, mfc::TVE_EXPAND);
  tree.SelectItem(tree.GetChildItem(ua));
  EXPECT_EQ(frame->Caption().GetWindowText().str(), u"Давление");
  for (const char16_t* line :
       {u"OPC UA: opc.tcp://127.0.0.1:4840 connected", u"OPC DA: Sim.1 connected", u"OPC UA: Давление = 4.2 (Good)"})
    frame->SendMessage(WM_LOGLINE, 1, mfc::LPARAM(line));
  EXPECT_EQ(frame->LogList().GetItemCount(), 3);
  mfc::testing::Pump(400);
  // The tree's own texts are in view whole at the first width of its bar.
  auto* treeWx = dynamic_cast<wxTreeCtrl*>(mfc::WxWindowOf(&tree));
  ASSERT_NE(treeWx, nullptr);
  for (const char16_t* text : {u"Параметры службы", u"Слои Qiro", u"OPC серверы", u"Журнал событий"}) {
    std::optional<wxRect> shown = ShownTextRect(*treeWx, treeWx->GetRootItem(), mfc::ToWx(text));
    ASSERT_TRUE(shown.has_value()) << text::Utf16ToUtf8(text);
    EXPECT_LE(shown->GetRight(), treeWx->GetClientSize().x) << text::Utf16ToUtf8(text);
  }
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "admin_frame_layer.png");
  wxWindow* logWx = mfc::WxWindowOf(&frame->LogBar());
  mfc::testing::SaveArtifact(mfc::testing::ScreenArea(logWx->GetScreenRect()), "admin_log_bar.png");

  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
  // No layout handed the toolkit a negative size on the way.
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
}

// Made as small as it may be, the frame lets the tree and the log give way
// only down to what their controls can be drawn in: the toolkit complains
// of nothing, and the tree is back at its width once there is room again.
TEST_F(FrameScreenshotTest, FrameAtItsMinimumSize) {
  CQOPCAdminApp app;
  CMainFrame* frame = Start(app, testing::kSiteOpc, 900, 620);
  ASSERT_NE(frame, nullptr);
  mfc::CRect tree;
  frame->Tree().GetWindowRect(&tree);
  const int treeWidth = tree.Width();
  mfc::testing::ToolkitComplaints complaints;

  frame->MoveWindow(20, 20, 200, 150);  // held at its minimum track size
  mfc::testing::Pump(300);
  const mfc::CSize leastTree = frame->Tree().GetLeastSize();
  const mfc::CSize leastLog = frame->LogList().GetLeastSize();
  EXPECT_GT(leastTree.cx, 0);
  EXPECT_GT(leastLog.cy, 0);
  frame->Tree().GetWindowRect(&tree);
  mfc::CRect log;
  frame->LogList().GetWindowRect(&log);
  EXPECT_GE(tree.Width(), leastTree.cx);
  EXPECT_GE(log.Height(), leastLog.cy);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(mfc::WxWindowOf(frame)), "admin_frame_minimum.png");
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});

  frame->MoveWindow(20, 20, 900, 620);
  mfc::testing::Pump(200);
  frame->Tree().GetWindowRect(&tree);
  EXPECT_EQ(tree.Width(), treeWidth);

  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
}

// "Добавить..." on the layer list: the map library shows the toolkit's file
// dialog; the file chosen there becomes a layer of the configuration.
TEST_F(FrameScreenshotTest, AddLayerThroughTheFileDialog) {
  CQOPCAdminApp app;
  CMainFrame* frame = Start(app, testing::kSiteOpc, 900, 620);
  ASSERT_NE(frame, nullptr);
  const std::u16string chosen = testing::MakeSiteLayer((folder_ / "pumps.qlayer").string(), testing::kSiteOpc);

  // The toolkit's dialog comes up; it is photographed and cancelled, and
  // the test answers as the user who picked `chosen` in it.
  struct ModalWatch : wxModalDialogHook {
    wxDialog* shown = nullptr;
    int Enter(wxDialog* dialog) override {
      shown = dialog;
      return wxID_NONE;
    }
    void Exit(wxDialog*) override { shown = nullptr; }
  } modal;
  modal.Register();
  std::vector<mfc::FileDialogRequest> asked;
  bool shown = false;
  mfc::FileDialogHandler toolkit;
  toolkit = mfc::SetFileDialogHandler([&](const mfc::FileDialogRequest& r) -> std::optional<mfc::FileDialogAnswer> {
    asked.push_back(r);
    wxTimer closer;
    int tries = 0;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* dialog = dynamic_cast<wxFileDialog*>(modal.shown);
      for (wxWindow* w : wxTopLevelWindows)
        if (!dialog) dialog = dynamic_cast<wxFileDialog*>(w);
      if (dialog && dialog->IsShown()) {
        shown = true;
        EXPECT_NE(dialog->GetWildcard().Find("*.qlayer"), wxNOT_FOUND);
        // The toolkit's own dialog: wx does not know its size, so the whole screen.
        mfc::testing::SaveArtifact(mfc::testing::ScreenArea(wxRect(wxPoint(0, 0), wxGetDisplaySize())),
                                   "layer_file_dialog.png");
        dialog->EndModal(wxID_CANCEL);
      } else if (++tries < 100) {
        closer.StartOnce(100);
      }
    });
    closer.StartOnce(800);
    EXPECT_FALSE(toolkit(r).has_value());
    return mfc::FileDialogAnswer{chosen, 1};
  });

  mfc::CTreeCtrl& tree = frame->Tree();
  HTREEITEM layers = tree.GetNextSiblingItem(tree.GetRootItem());
  tree.SelectItem(layers);
  mfc::testing::Pump(100);
  mfc::CWnd* page = frame->CurrentPage();
  ASSERT_NE(page, nullptr);
  page->SendMessage(mfc::WM_COMMAND, mfc::MAKEWPARAM(IDC_PPG_ADD, mfc::BN_CLICKED));
  mfc::SetFileDialogHandler(toolkit);
  modal.Unregister();
  EXPECT_TRUE(shown);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].flags & mfc::OFN_FILEMUSTEXIST);

  // The new layer is the selected last item, in the configuration, and opens.
  HTREEITEM added = tree.GetSelectedItem();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(tree.GetParentItem(added), layers);
  EXPECT_EQ(tree.GetNextSiblingItem(added), nullptr);
  EXPECT_EQ(tree.GetItemText(added).str(), chosen);
  EXPECT_TRUE(frame->IsModified());
  int paths = 0;
  for (ConfigNode* c = FindServiceLayers(frame->Config().document.get())->firstChild; c; c = c->nextSibling)
    paths += std::u16string_view(c->GetAttribute(kLayerPath)) == chosen;
  EXPECT_EQ(paths, 1);
  tree.Expand(added, mfc::TVE_EXPAND);
  EXPECT_NE(tree.GetChildItem(added), nullptr);
  mfc::testing::Pump(300);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(mfc::WxWindowOf(frame)), "admin_layer_added.png");

  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

const char kServersOpc[] =
    "<QiroOPC>\n"
    "<OPCUAServer>\n<ConnectionParams>\nServerUrl: opc.tcp://127.0.0.1:4840\nAuthentication: 1\n"
    "UserName: operator\nPassword: s3cret\nEncrypt: 1\nCertificate: /pki/own/cert.der\n"
    "PrivateKey: /pki/own/private/key.der\n</ConnectionParams>\n"
    "<OPCUATag>\nTagId: 1\nbrowseName: Pressure\ndisplayName: Давление\nbrowseFolder: Objects\\Plant\\\n"
    "namespaceIndex: 2\nidentifierType: 0\nidentifierNumeric: 1001\nQiroID: 11\nBaseID: 1\nQueryIndex: 0\n"
    "FieldName: Pressure\nWriteOnlyStats: 1\nStatsFunc: 3\nRefreshRate: 500\n</OPCUATag>\n"
    "<OPCUATag>\nTagId: 2\nbrowseName: Level\ndisplayName: Уровень\nbrowseFolder: Objects\\Plant\\\n"
    "namespaceIndex: 2\nidentifierType: 0\nidentifierNumeric: 1002\n</OPCUATag>\n"
    "</OPCUAServer>\n"
    "<OPCDAServer>\n<ConnectionParams>\nProgID: Sim.1\n</ConnectionParams>\n"
    "<OPCDATag>\nName: T1\n</OPCDATag>\n"
    "</OPCDAServer>\n"
    "<OPCRESTServer>\n<ConnectionParams>\nServerUrl: https://127.0.0.1:8443/\nRESTAPI: QiroGIS Telemetry\n"
    "</ConnectionParams>\n</OPCRESTServer>\n"
    "</QiroOPC>\n";

// The page's windows scripted, message boxes answered "yes", the program's
// own Russian texts whatever the test's locale.
class ServerTagsPageGuiTest : public FrameScreenshotTest {
 protected:
  void SetUp() override {
    FrameScreenshotTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseLanguage(u"ru"));
    previousBox_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return mfc::IDYES;
    });
    savedDialogs_ = ServerTagsPageDialogs();
  }
  void TearDown() override {
    ServerTagsPageDialogs() = savedDialogs_;
    mfc::SetMessageBoxHandler(previousBox_);
    FreeLanguageData();
    FrameScreenshotTest::TearDown();
  }

  // The program's language from now on.
  static void UseLanguage(const std::u16string& code) {
    FreeLanguageData();
    win32::HKEY key = nullptr;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, u"Software\\Qiro\\5.0\\lang", 0, nullptr, 0,
                                     win32::KEY_WRITE, nullptr, &key, nullptr),
              0);
    win32::RegSetValueExW(key, u"lang", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(code.c_str()),
                          static_cast<win32::DWORD>((code.size() + 1) * 2));
    win32::RegCloseKey(key);
  }
  CPpgOPCServerAndTags* Page() { return dynamic_cast<CPpgOPCServerAndTags*>(frame_->CurrentPage()); }
  void Select(HTREEITEM item) {
    frame_->Tree().SelectItem(item);
    mfc::testing::Pump(100);
  }
  std::u16string ShownText(int row) {
    char16_t buffer[256];
    auto shown = testing::Hook<decltype(&QiroUiTest_DisplayText)>("libqiroui.so", "QiroUiTest_DisplayText");
    shown(Page()->GetGrid(), row, 1, buffer, 256);
    return buffer;
  }
  static int ChildCount(mfc::CTreeCtrl& tree, HTREEITEM item) {
    int n = 0;
    for (HTREEITEM c = tree.GetChildItem(item); c; c = tree.GetNextSiblingItem(c)) ++n;
    return n;
  }

  mfc::MessageBoxHandler previousBox_;
  std::vector<std::u16string> boxes_;
  ServerTagsDialogs savedDialogs_;
  CMainFrame* frame_ = nullptr;
};

TEST_F(ServerTagsPageGuiTest, ServerAndTagPagesInTheFrame) {
  CQOPCAdminApp app;
  frame_ = Start(app, kServersOpc, 1000, 700);
  ASSERT_NE(frame_, nullptr);
  // The program holds the templates of the browsers "Добавить..." opens.
  for (mfc::UINT browser : {IDD_OPCDA_SERVER_TAGS, IDD_OPCUA_SERVER_TAGS, IDD_REST_SERVER_TAGS})
    EXPECT_NE(mfc::ModuleResources(nullptr).FindDialog(browser), nullptr) << browser;
  wxWindow* frameWx = mfc::WxWindowOf(frame_);

  mfc::CTreeCtrl& tree = frame_->Tree();
  HTREEITEM layerItem = tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
  ASSERT_NE(layerItem, nullptr);
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM folder = tree.GetChildItem(layerItem);
  tree.Expand(folder, mfc::TVE_EXPAND);
  HTREEITEM ua = tree.GetChildItem(folder);
  HTREEITEM da = tree.GetNextSiblingItem(ua);
  HTREEITEM rest = tree.GetNextSiblingItem(da);
  ASSERT_NE(rest, nullptr);
  tree.Expand(ua, mfc::TVE_EXPAND);

  // The OPC UA server: its connection values, the password masked.
  Select(ua);
  ASSERT_NE(Page(), nullptr);
  IPropertyGrid* grid = Page()->GetGrid();
  EXPECT_EQ(grid->GetCellText(0, 1), u"opc.tcp://127.0.0.1:4840");
  EXPECT_EQ(grid->GetCellText(1, 1), u"Пользователь/пароль");
  EXPECT_EQ(ShownText(3), u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_FALSE(Page()->GetDlgItem(IDC_TAGS_TEST)->IsWindowVisible());
  EXPECT_TRUE(Page()->GetDlgItem(IDC_TAGS_REFRESH)->IsWindowVisible());
  mfc::testing::Pump(300);
  // Group captions are bold: each gets the width of its bold text, so the
  // long "Параметры шифрования учетных данных" is not cut off.
  int bold = 0;
  std::function<void(wxWindow*)> visit = [&](wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
      visit(child);
      auto* text = dynamic_cast<wxStaticText*>(child);
      if (!text || text->GetFont().GetWeight() != wxFONTWEIGHT_BOLD || !text->IsShown()) continue;
      EXPECT_GE(text->GetSize().x, text->GetTextExtent(text->GetLabel()).x) << text->GetLabel().utf8_string();
      ++bold;
    }
  };
  visit(frameWx);
  EXPECT_GE(bold, 4);  // the column titles and the two groups
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "page_server_tags_server.png");

  // The tree item and the caption follow an edited server address.
  ASSERT_TRUE(testing::UserEdit(grid, 0, 1, u"opc.tcp://127.0.0.1:4841"));
  mfc::testing::Pump(200);
  EXPECT_EQ(tree.GetItemText(ua).str(), u"opc.tcp://127.0.0.1:4841");
  EXPECT_EQ(frame_->Caption().GetWindowText().str(), u"opc.tcp://127.0.0.1:4841");
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "page_server_renamed.png");

  // A tag bound to the layer's database with statistic rows; an edit in
  // the view's list reloads the grid from inside its notification.
  HTREEITEM plant = tree.GetChildItem(tree.GetChildItem(ua));  // Objects\Plant
  ASSERT_NE(plant, nullptr);
  HTREEITEM pressure = tree.GetChildItem(plant);
  Select(pressure);
  ASSERT_NE(Page(), nullptr);
  ConfigNode* tag = Page()->GetShownElement();
  grid = Page()->GetGrid();
  EXPECT_EQ(GridRows(tag).size(), 16u);
  EXPECT_EQ(grid->GetCellText(15, 1), u"AVG");
  EXPECT_TRUE(Page()->GetDlgItem(IDC_TAGS_CLEAR)->IsWindowVisible());
  mfc::testing::Pump(300);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "page_server_tags_tag.png");
  ASSERT_TRUE(testing::UserChoose(grid, 12, 1, u"Нет"));
  mfc::testing::Pump(100);
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kWriteHist)), u"0");
  EXPECT_EQ(GridRows(tag).size(), 13u);
  EXPECT_TRUE(frame_->IsModified());

  // Adding on the REST server from a scripted browser inserts two items.
  ServerTagsPageDialogs().chooseRestTags = [](mfc::CWnd*, const ConfigNode*, std::vector<RestTagChoice>& out) {
    out = {{4, 12, u"Температура", u"T", u"°C", u"Котельная\\"}, {5, 12, u"Давление", u"P", u"бар", u""}};
    return true;
  };
  Select(rest);
  ASSERT_NE(Page(), nullptr);
  Page()->SendMessage(mfc::WM_COMMAND, mfc::MAKEWPARAM(IDC_TAGS_ADD, mfc::BN_CLICKED));
  mfc::testing::Pump(100);
  EXPECT_EQ(ChildCount(tree, rest), 2);  // the folder "Котельная" and the reading "Давление"

  // Deleting the shown tag replaces the page after the button's handler.
  Select(pressure);
  Page()->SendMessage(mfc::WM_COMMAND, mfc::MAKEWPARAM(IDC_TAGS_DELETE, mfc::BN_CLICKED));
  mfc::testing::Pump(200);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), u"Удалить тег \"Objects\\Plant\\Давление\"?");
  EXPECT_EQ(ChildCount(tree, plant), 1);

  // The REST server's page, then the server deleted from it.
  Select(rest);
  ASSERT_NE(Page(), nullptr);
  mfc::testing::Pump(300);
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(frameWx), "page_server_tags_rest.png");
  Page()->SendMessage(mfc::WM_COMMAND, mfc::MAKEWPARAM(IDC_TAGS_DELETE, mfc::BN_CLICKED));
  mfc::testing::Pump(200);
  EXPECT_EQ(boxes_.back(), u"Удалить OPC сервер \"https://127.0.0.1:8443/\"?");
  EXPECT_EQ(ChildCount(tree, folder), 2);

  frame_->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

// Typed with the keys into the page in view, saved at once with Ctrl+S: the
// layer page's password box and a grid cell still being edited hand over
// what they show, the question comes and the files hold it. A number out
// of range stops Ctrl+S and the close with the page's own box.
TEST_F(ServerTagsPageGuiTest, CtrlSSavesWhatIsTypedIntoThePageInView) {
  CQOPCAdminApp app;
  frame_ = Start(app, testing::kSiteTagsOpc, 1000, 700);
  ASSERT_NE(frame_, nullptr);
  mfc::CTreeCtrl& tree = frame_->Tree();
  HTREEITEM layers = tree.GetNextSiblingItem(tree.GetRootItem());
  HTREEITEM layerItem = tree.GetChildItem(layers);
  ASSERT_NE(layerItem, nullptr);
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM ua = tree.GetChildItem(tree.GetChildItem(layerItem));
  HTREEITEM rest = tree.GetNextSiblingItem(ua);
  ASSERT_NE(rest, nullptr);
  tree.Expand(ua, mfc::TVE_EXPAND);
  tree.Expand(rest, mfc::TVE_EXPAND);
  ASSERT_TRUE(frame_->OnSave());  // the open marked the frame ("Да")
  const std::string layerPath = (folder_ / "plant.qlayer").string();
  auto opcHolds = [&](const char* text) {
    return gisstore::LayerFile(layerPath).ReadItem("_qv.opc").value_or("").find(text) != std::string::npos;
  };
  auto configHolds = [&](const char16_t* attribute, const char16_t* value) {
    ServiceConfigHolder saved(frame_->Config().path);
    LoadServiceConfigDocument(saved);
    const ConfigNode* element = std::u16string_view(attribute) == kLayerPassword
                                    ? FindServiceLayers(saved.document.get())->FindChild(kFindElements, kLayerElement)
                                    : FindServiceParams(saved.document.get());
    return std::u16string_view(element->GetAttribute(attribute)) == value;
  };
  wxUIActionSimulator sim;
  auto click = [&](wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    sim.MouseClick();
  };
  // The edit of the grid's cell that shows `shown`; else the layer page's box.
  auto editOf = [&](int id, const char* shown) -> wxTextCtrl* {
    if (id) return dynamic_cast<wxTextCtrl*>(mfc::WxWindowOf(frame_->CurrentPage()->GetDlgItem(id)));
    auto* page = dynamic_cast<CGridPropertyPage*>(frame_->CurrentPage());
    wxWindow* grid = page ? mfc::WxWindowOf(page->GetGridWindow()) : nullptr;
    for (wxWindow* child : grid ? grid->GetChildren() : wxWindowList())
      if (auto* edit = dynamic_cast<wxTextCtrl*>(child); edit && edit->GetValue() == shown) return edit;
    return nullptr;
  };
  // Keys typed over the whole text, or after it when they make only its end.
  auto type = [&](wxTextCtrl* edit, const char* keys, const char* result) {
    click(edit);
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return wxWindow::FindFocus() == edit; }, 3000));
    if (std::string_view(keys) == result)
      edit->SelectAll();
    else
      edit->SetInsertionPointEnd();
    sim.Text(keys);
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return edit->GetValue() == result; }, 3000));
  };
  auto ctrlS = [&] {
    boxes_.clear();
    sim.Char('s', wxMOD_CONTROL);
    EXPECT_TRUE(mfc::testing::PumpUntil([&] { return !boxes_.empty(); }, 3000));
    mfc::testing::Pump(100);
  };

  struct Case {
    const char* page;
    HTREEITEM item;
    int id;             // the layer page's box; 0: the grid's cell showing `shown`
    const char* shown;  // before the edit
    const char* keys;
    const char* typed;  // what the box shows then
    std::function<bool()> stored;
  } cases[] = {
      {"layer", layerItem, IDC_PPG_PASSWORD, "", "n3w", "n3w", [&] { return configHolds(kLayerPassword, u"n3w"); }},
      {"service parameters", tree.GetRootItem(), 0, "5000", "2500", "2500",
       [&] { return configHolds(kDataWriteRate, u"2500"); }},
      {"server", ua, 0, "opc.tcp://127.0.0.1:4840", "1", "opc.tcp://127.0.0.1:48401",
       [&] { return opcHolds("ServerUrl: opc.tcp://127.0.0.1:48401"); }},
      {"tag", tree.GetChildItem(ua), 0, "500", "750", "750", [&] { return opcHolds("RefreshRate: 750"); }},
      {"REST tag", tree.GetChildItem(rest), 0, "600", "1500", "1500", [&] { return opcHolds("RefreshRate: 1500"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Select(c.item);
    if (c.id == IDC_PPG_PASSWORD) click(mfc::WxWindowOf(frame_->CurrentPage()->GetDlgItem(IDC_PPG_USER_LOGON)));
    wxTextCtrl* edit = nullptr;
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return (edit = editOf(c.id, c.shown)) && edit->IsEnabled(); }, 3000));
    type(edit, c.keys, c.typed);
    ctrlS();
    EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Сохранить сделанные изменения?"});
    EXPECT_FALSE(frame_->IsModified());
    EXPECT_TRUE(c.stored());
    EXPECT_EQ(edit->GetValue(), c.typed);  // the page shows what the file holds
  }
  mfc::testing::SaveArtifact(mfc::testing::Screenshot(mfc::WxWindowOf(frame_)), "admin_saved_rest_tag.png");

  // The port refused: no question, nothing written, the program stays.
  Select(tree.GetRootItem());
  const std::vector<std::u16string> refused{u"Номер порта должен быть от 1 до 65535."};
  for (const char* closing : {"Ctrl+S", "close"}) {
    SCOPED_TRACE(closing);
    wxTextCtrl* port = nullptr;
    ASSERT_TRUE(mfc::testing::PumpUntil([&] { return (port = editOf(0, "6477")) != nullptr; }, 3000));
    type(port, "70000", "70000");
    if (std::string_view(closing) == "Ctrl+S") {
      ctrlS();
    } else {
      boxes_.clear();
      mfc::WxWindowOf(frame_)->Close();  // as the title bar's button
      mfc::testing::Pump(100);
    }
    EXPECT_EQ(boxes_, refused);
    EXPECT_TRUE(mfc::IsWindow(frame_));
    EXPECT_FALSE(frame_->IsModified());
    EXPECT_FALSE(configHolds(kHttpPort, u"70000"));
  }

  frame_->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

// A server added through the add-server dialog is selected at once, which
// hides the page whose "Add..." button had the focus. Ctrl+S, pressed for
// real, asks the save question all the same once the frame is active again:
// in English, whose menu shows no accelerator the toolkit would answer by
// itself.
TEST_F(ServerTagsPageGuiTest, CtrlSAsksAfterAServerWasAddedInEnglish) {
  ASSERT_NO_FATAL_FAILURE(UseLanguage(u"en"));
  CQOPCAdminApp app;
  frame_ = Start(app, "<QiroOPC>\n</QiroOPC>\n", 1000, 700);
  ASSERT_NE(frame_, nullptr);
  mfc::CTreeCtrl& tree = frame_->Tree();
  HTREEITEM layerItem = tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
  ASSERT_NE(layerItem, nullptr);
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM folder = tree.GetChildItem(layerItem);
  Select(folder);
  ASSERT_FALSE(frame_->IsModified());
  wxUIActionSimulator sim;
  // The dialog: a modal window of its own that takes the activation, closed
  // by Return; it describes an OPC UA server.
  CMainFrame::SetAddServerDialog([&](int& kind, OPCServerParams& params) {
    wxDialog dialog(mfc::WxWindowOf(frame_), wxID_ANY, "Add OPC server", wxDefaultPosition, wxSize(300, 200));
    auto* ok = new wxButton(&dialog, wxID_OK, "OK", wxPoint(100, 80));
    ok->SetDefault();
    dialog.CallAfter([&] {
      mfc::testing::PumpUntil([&] { return ok->HasFocus(); }, 3000);
      sim.Char(WXK_RETURN);
    });
    if (dialog.ShowModal() != wxID_OK) return false;
    kind = 1;
    params.ServerUrl() = u"opc.tcp://127.0.0.1:4840";
    return true;
  });
  wxWindow* add = mfc::WxWindowOf(frame_->CurrentPage()->GetDlgItem(IDC_PPG_ADD));
  ASSERT_NE(add, nullptr);
  const wxRect r = add->GetScreenRect();
  sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
  sim.MouseClick();
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return frame_->IsModified() && tree.GetSelectedItem() != folder; }, 5000));
  CMainFrame::SetAddServerDialog(nullptr);
  auto* frameWx = dynamic_cast<wxTopLevelWindow*>(mfc::WxWindowOf(frame_));
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return frameWx->IsActive(); }, 3000));
  mfc::testing::Pump(200);
  boxes_.clear();
  sim.Char('s', wxMOD_CONTROL);
  EXPECT_TRUE(mfc::testing::PumpUntil([&] { return !boxes_.empty(); }, 3000));
  EXPECT_EQ(boxes_, std::vector<std::u16string>{u"Save the changes?"});
  EXPECT_FALSE(frame_->IsModified());
  frame_->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

// The warning boxes of the sound forms, drawn as the toolkit's generic
// message box with the box's text: a layer whose "_qv.opc" is nested too
// deep, and an OPC UA node whose byte-string identifier cannot be stored.
class WarningBoxGuiTest : public ServerTagsPageGuiTest {
 protected:
  void SetUp() override {
    ServerTagsPageGuiTest::SetUp();
    mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      wxGenericMessageDialog box(frame_ ? mfc::WxWindowOf(frame_) : nullptr,
                                 wxString::FromUTF8(text::Utf16ToUtf8(r.text)),
                                 wxString::FromUTF8(text::Utf16ToUtf8(r.caption)), wxOK | wxICON_WARNING);
      // The box makes its controls when it runs: the picture is taken from
      // inside its modal loop, which then ends.
      box.CallAfter([this, &box] {
        mfc::testing::PumpUntil([&] { return box.IsShownOnScreen(); }, 3000);
        mfc::testing::Pump(300);
        shots_ += mfc::testing::Screenshot(&box).IsOk() ? 1 : 0;
        if (!shotName_.empty()) mfc::testing::SaveArtifact(mfc::testing::Screenshot(&box), shotName_);
        box.EndModal(wxID_OK);
      });
      box.ShowModal();
      return mfc::IDOK;
    });
  }
  std::string shotName_;
  int shots_ = 0;
};

TEST_F(WarningBoxGuiTest, LayerThatCannotBeRead) {
  std::string deep = "<QiroOPC>\n";
  for (int i = 0; i < 300; ++i) deep += "<OPCUAServer>\n";
  CQOPCAdminApp app;
  frame_ = Start(app, deep.c_str(), 900, 620);
  ASSERT_NE(frame_, nullptr);
  mfc::CTreeCtrl& tree = frame_->Tree();
  HTREEITEM layerItem = tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
  ASSERT_NE(layerItem, nullptr);
  shotName_ = "layer_open_failed_box.png";
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find(u"вложены глубже 256 уровней"), std::u16string::npos);
  EXPECT_EQ(tree.GetChildItem(layerItem), nullptr);
  EXPECT_EQ(shots_, 1);
  frame_->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

TEST_F(WarningBoxGuiTest, NodeIdThatCannotBeStored) {
  CQOPCAdminApp app;
  frame_ = Start(app, kServersOpc, 1000, 700);
  ASSERT_NE(frame_, nullptr);
  mfc::CTreeCtrl& tree = frame_->Tree();
  HTREEITEM layerItem = tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  HTREEITEM ua = tree.GetChildItem(tree.GetChildItem(layerItem));
  ASSERT_NE(ua, nullptr);
  ServerTagsPageDialogs().chooseUaTags = [](mfc::CWnd*, const ConfigNode*, std::vector<UATagChoice>& out) {
    UATagChoice c;
    c.Folder = u"Objects\\Plant\\";
    c.Reference.nodeClass = opcua::NodeClass::Variable;
    c.Reference.browseName = {2, "RawBlock"};
    c.Reference.displayName = {"", "RawBlock"};
    c.Reference.nodeId.nodeId = opcua::NodeId::makeByteString(2, std::string("\xFF\x10\x80\xC3", 4));
    out = {c};
    return true;
  };
  Select(ua);
  ASSERT_NE(Page(), nullptr);
  shotName_ = "tag_id_not_storable_box.png";
  Page()->SendMessage(mfc::WM_COMMAND, mfc::MAKEWPARAM(IDC_TAGS_ADD, mfc::BN_CLICKED));
  mfc::testing::Pump(100);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0],
            u"Параметр RawBlock не может быть добавлен: его идентификатор (строка байтов FF 10 80 C3) "
            u"нельзя сохранить без искажений.");
  frame_->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

// The program's own boxes about the service configuration, drawn by the
// program's message box in Russian and in English: a file the service does
// not read, the copy a save kept of it, and a save over another copy's.
class ConfigurationBoxGuiTest : public FrameScreenshotTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    FrameScreenshotTest::SetUp();
    FreeLanguageData();
    win32::HKEY key = nullptr;
    ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, u"Software\\Qiro\\5.0\\lang", 0, nullptr, 0,
                                     win32::KEY_WRITE, nullptr, &key, nullptr),
              0);
    const std::u16string code = text::Utf8ToUtf16(GetParam());
    win32::RegSetValueExW(key, u"lang", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(code.c_str()),
                          static_cast<win32::DWORD>((code.size() + 1) * 2));
    win32::RegCloseKey(key);
    previousBox_ = mfc::SetMessageBoxHandler([this](const mfc::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      const auto [shot, answer] = script_.empty() ? std::pair<std::string, int>{"", wxID_OK} : script_.front();
      if (!script_.empty()) script_.pop_front();
      AnswerWhenShown(shot, answer, 500);
      return win32::MessageBoxW(nullptr, r.text.c_str(), r.caption.c_str(), r.type);  // the program's own box
    });
  }
  void TearDown() override {
    mfc::SetMessageBoxHandler(previousBox_);
    FreeLanguageData();
    FrameScreenshotTest::TearDown();
  }

  // Once the box is on screen: its picture (when named), then `answer`.
  void AnswerWhenShown(const std::string& shot, int answer, int attempts) {
    wxTheApp->CallAfter([this, shot, answer, attempts] {
      wxDialog* box = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) box = d;
      if (!box) {
        if (attempts > 0) {
          wxMilliSleep(5);
          AnswerWhenShown(shot, answer, attempts - 1);
        }
        return;
      }
      mfc::testing::Pump(300);
      if (!shot.empty()) {
        mfc::testing::SaveArtifact(mfc::testing::Screenshot(box), shot + "_" + GetParam() + ".png");
        ++shots_;
      }
      box->EndModal(answer);
    });
  }

  mfc::MessageBoxHandler previousBox_;
  std::vector<std::u16string> boxes_;
  std::deque<std::pair<std::string, int>> script_;
  int shots_ = 0;
};

TEST_P(ConfigurationBoxGuiTest, NotReadKeptAndChangedByAnotherCopy) {
  mfc::testing::ToolkitComplaints complaints;
  const std::string path = MakeServiceConfigHolder().path;
  std::string utf16be = "\xFE\xFF";
  for (char c : std::string("<OPC-Layers>\r\n<Layer>\r\nPath: /maps/water.qlayer\r\n</Layer>\r\n</OPC-Layers>\r\n"))
    utf16be += {'\0', c};
  std::ofstream(path, std::ios::binary) << utf16be;
  script_ = {{"config_not_read_box", wxID_OK}};
  CQOPCAdminApp app;
  ASSERT_TRUE(app.InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find(text::Utf8ToUtf16(path)), std::u16string::npos);

  script_ = {{"", wxID_YES}, {"config_kept_copy_box", wxID_OK}};
  frame->SetModified();
  EXPECT_TRUE(frame->OnSave());
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_NE(boxes_[2].find(text::Utf8ToUtf16(path + ".refused")), std::u16string::npos);

  ServiceConfigHolder other = MakeServiceConfigHolder();
  LoadServiceConfigDocument(other);
  FindServiceParams(other.document.get())->SetAttributeInt(kLogPeriod, 20);
  ASSERT_TRUE(SaveServiceConfigDocument(other));
  script_ = {{"", wxID_YES}, {"config_changed_box", wxID_NO}};
  frame->SetModified();
  EXPECT_FALSE(frame->OnSave());
  ASSERT_EQ(boxes_.size(), 5u);
  EXPECT_TRUE(frame->IsModified());
  EXPECT_EQ(shots_, 3);
  if (std::string_view(GetParam()) == "en")
    EXPECT_EQ(boxes_[4].substr(0, 31), u"The service configuration file ");
  else
    EXPECT_EQ(boxes_[4].substr(0, 25), u"Файл конфигурации службы ");
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});

  script_.clear();
  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

TEST_P(ConfigurationBoxGuiTest, UnreadableAtStart) {
  mfc::testing::ToolkitComplaints complaints;
  const std::string path = MakeServiceConfigHolder().path;
  fs::create_directory(path);  // a folder where the file should be
  script_ = {{"config_unreadable_box", wxID_OK}};
  CQOPCAdminApp app;
  ASSERT_TRUE(app.InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find(text::Utf8ToUtf16(path + " ")), std::u16string::npos);
  EXPECT_NE(boxes_[0].find(u"not a regular file"), std::u16string::npos);
  EXPECT_EQ(shots_, 1);
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

TEST_P(ConfigurationBoxGuiTest, LayerChangedByAnotherCopy) {
  mfc::testing::ToolkitComplaints complaints;
  CQOPCAdminApp app;
  CMainFrame* frame = Start(app, testing::kSiteOpc, 900, 620);
  ASSERT_NE(frame, nullptr);
  mfc::CTreeCtrl& tree = frame->Tree();
  HTREEITEM layerItem = tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
  tree.Expand(layerItem, mfc::TVE_EXPAND);
  ASSERT_NE(tree.GetChildItem(layerItem), nullptr);
  gisstore::LayerFile((folder_ / "plant.qlayer").string())
      .WriteItem("_qv.opc",
                 "\xEF\xBB\xBF<QiroOPC>\r\n<OPCHistory>\r\nWriteHistory: 1\r\n</OPCHistory>\r\n</QiroOPC>\r\n");
  script_ = {{"", wxID_YES}, {"layer_changed_box", wxID_NO}};
  EXPECT_FALSE(frame->OnSave());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[1].find(u"plant.qlayer"), std::u16string::npos);
  EXPECT_TRUE(frame->IsModified());
  EXPECT_EQ(shots_, 1);
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});

  script_.clear();
  frame->DestroyWindow();
  mfc::testing::Pump(50);
  app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Languages, ConfigurationBoxGuiTest, ::testing::Values("ru", "en"));

}  // namespace
}  // namespace qiro::admin
