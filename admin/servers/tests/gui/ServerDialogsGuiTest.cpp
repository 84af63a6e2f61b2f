// The add-server dialog on screen against the simulated OPC DA servers:
// the server list in the toolkit's sorted combo box, the tab strip switching
// pages, and screenshots kept in the build's artifacts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "TestServer.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/OpcDaServerTagsDlg.h"
#include "admin/servers/OpcUaServerTagsDlg.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/mfc/App.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/text/Text.h"
#include "admin/servers/OpcDaServerDlg.h"
#include "admin/servers/OpcServerAddDlg.h"
#include "admin/servers/OpcUaServerDlg.h"
#include "admin/servers/RestServerDlg.h"
#include "admin/servers/RestServerTagsDlg.h"
#include "admin/servers/RestSettings.h"
#include "standins/rest-sim/RestSim.h"
#include "standins/rest-sim/TestPki.h"
#include "admin/servers/ServerResources.h"
#include "platform/com/Activation.h"
#include "platform/mfc/WxBinding.h"
#include "platform/win32/TestSupport.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"
#include "standins/opcda-sim/tests/Fixtures.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;

// Gives each test a COM apartment and a freshly loaded OPC DA simulator. The user-interface
// library is left to the tests, which load it through LoadUiLibrary before making a dialog.
class ServerDialogsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    RegisterServerDialogResources();
  }
  // Undoes the set-up from the outside in: the interface pointers and the OPC DA binding go first,
  // queued messages are then handled while the simulator is still loaded, and COM is closed last.
  // A COM pointer released after CoUninitialize could call into an apartment that is gone.
  void TearDown() override {
    // Cleared before `uiLibrary_` gives up its reference, so the global does not point at a
    // released object.
    TheAdminLibraries().uiRoot = nullptr;
    uiLibrary_.Reset();
    UnbindOPCDALibrary();
    testing::Pump(50);
    sim().Unload();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
  // The user-interface stand-in, for the grids.
  void LoadUiLibrary() {
    RegisterAdminResources();
    win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(
        CheckLibraryApi(gis::kUiLibraryFile, module, uiLibrary_.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
    // `uiLibrary_` keeps the object alive while the dialogs reach it through this global, so the
    // member has to last until TearDown.
    TheAdminLibraries().uiRoot = uiLibrary_.Get();
  }
  // The add-server dialog made and shown centred on the screen.
  static void ShowAddServerDialog(COPCServerAddDlg& dlg, wxWindow*& window) {
    // An ASSERT leaves only the function it stands in and needs that function to return void. The
    // window therefore comes back through a reference, and callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
    window = WxWindowOf(&dlg);
    window->Centre();
    dlg.ShowWindow(SW_SHOW);
    // Showing takes effect through the event loop, so the wait handles events until the window is
    // on screen or the limit runs out.
    ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
  }
  com::ComPtr<IUiRoot> uiLibrary_;
};

// Visits the three pages in one dialog and then returns to the first, so that the result is seen
// to come from the page selected at OK and not from one visited earlier.
TEST_F(ServerDialogsGui, AddServerDialogWithItsPages) {
  LoadUiLibrary();
  COPCServerAddDlg dlg;
  wxWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowAddServerDialog(dlg, window));
  // Gives the idle handling time to run: the disabled host field checked below depends on it.
  testing::Pump(300);

  COPCDAServerDlg& da = *dlg.m_pDAPage;
  // The cast also checks which toolkit control the resource's control became; another kind gives
  // null and ends the test at the assertion.
  auto* combo = dynamic_cast<wxComboBox*>(WxWindowOf(da.GetDlgItem(IDC_SERVER_LIST)));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 2u);
  EXPECT_EQ(combo->GetString(0), "Qiro.SimDA.Flat.1");
  EXPECT_EQ(combo->GetValue(), "Qiro.SimDA.Flat.1") << "the first entry is selected";
  EXPECT_TRUE(WxWindowOf(&da)->IsShownOnScreen());
  EXPECT_FALSE(WxWindowOf(da.GetDlgItem(IDC_HOST))->IsEnabled()) << "enable rules ran on idle";
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcda.png");

  // A click on the tab strip: the notebook's change reaches the dialog.
  auto* book = dynamic_cast<wxNotebook*>(WxWindowOf(dlg.GetDlgItem(IDC_SERVER_TABS)));
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->GetPageCount(), 3u);
  EXPECT_EQ(book->GetPageText(2), "OPC WEB");
  // In wxWidgets SetSelection sends the page-changing events, where ChangeSelection would switch
  // silently and leave the dialog unaware.
  book->SetSelection(1);
  testing::Pump(200);
  // Page 1 has to map to the OPC UA kind, and the switch has to hide the old page as well as show
  // the new one.
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcUa);
  EXPECT_FALSE(WxWindowOf(&da)->IsShown());
  EXPECT_TRUE(WxWindowOf(dlg.m_pUAPage)->IsShownOnScreen());

  // The OPC WEB page: one service, its URL read-only, the password masked.
  book->SetSelection(2);
  testing::Pump(200);
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindRest);
  COPCRESTServerDlg& rest = *dlg.m_pRESTPage;
  EXPECT_TRUE(WxWindowOf(&rest)->IsShownOnScreen());
  auto* service = dynamic_cast<wxChoice*>(WxWindowOf(rest.GetDlgItem(IDC_SERVER_LIST)));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->GetStringSelection(), "QiroGIS Telemetry");
  auto* url = dynamic_cast<wxTextCtrl*>(WxWindowOf(rest.GetDlgItem(IDC_HOST)));
  ASSERT_NE(url, nullptr);
  // Read-only is not the same as disabled: the field refuses typing, while the anonymous box below
  // is disabled outright.
  EXPECT_FALSE(url->IsEditable());
  EXPECT_EQ(url->GetValue(), "https://telemetry.qirogis.ru/api");
  EXPECT_FALSE(WxWindowOf(rest.GetDlgItem(IDC_ANONYMOUS))->IsEnabled());
  // These two texts are filled in for the picture; no expectation reads them back.
  SetItemText(rest, IDC_USER, u"оператор");
  SetItemText(rest, IDC_PASSWORD, u"secret");
  testing::Pump(200);
  testing::SaveArtifact(testing::Screenshot(window), "add_server_rest.png");

  // Selecting page 0 again makes OPC DA the kind that OnOK takes its result from.
  book->SetSelection(0);
  testing::Pump(100);
  SetItemText(da, IDC_PROGID, u"Vendor.Typed.2");
  // The list still has its first entry selected, so this radio button decides that the result is
  // the typed "Vendor.Typed.2" and not "Qiro.SimDA.Flat.1".
  CheckRadio(da, IDC_FROM_LIST, IDC_TYPED_PROGID, IDC_TYPED_PROGID);
  dlg.OnOK();
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcDa);
  EXPECT_EQ(dlg.m_result.ProgID, u"Vendor.Typed.2");
  dlg.DestroyWindow();
  testing::Pump(50);
  // Listing servers and accepting a ProgID must work without an attempt to bind the OPC DA
  // library.
  EXPECT_EQ(OpcDaBindingState(), kOpcDaNotTried);
}

// The toolkit does not repaint a dialog once captured under Xvfb without a
// window manager: each picture comes from a window shown for it.
TEST_F(ServerDialogsGui, OpcUaPageAfterDiscovery) {
  LoadUiLibrary();
  // Policy None goes with mode None, and Basic256Sha256 with Sign and with SignAndEncrypt. That
  // makes the three endpoints expected below, the third of which is then selected.
  opcua::test::TestServer server(
      {"--security-policies", "None,Basic256Sha256", "--security-modes", "None,Sign,SignAndEncrypt"});
  ASSERT_TRUE(server.start()) << server.error();
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  // The page is chosen and filled while the dialog is still hidden, so its first appearance on
  // screen already has the final contents.
  static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS))->UserSelectTab(kServerKindOpcUa);
  COPCUAServerDlg& ua = *dlg.m_pUAPage;
  SetItemText(ua, IDC_HOST, text::Utf8ToUtf16("opc.tcp://127.0.0.1:" + std::to_string(server.port())));
  ua.OnBnClickedDiscover();
  EXPECT_GE(ua.Endpoints().size(), 3u);
  // Index 2 is the third endpoint, hence the check for at least three. Setting the selection from
  // code sends no notification in MFC, so the details are refreshed by a direct call.
  static_cast<CListBox*>(ua.GetDlgItem(1112))->SetCurSel(2);
  ua.ShowEndpointDetails();
  // Picks the second button of the pair 1080 and 1081, which comes back as Authentication 1. The
  // handler is called directly in place of a click, before the user name and password are filled
  // in.
  CheckRadio(ua, 1080, 1081, 1081);
  ua.OnBnClickedAuthMode();
  SetItemText(ua, IDC_USER, u"оператор");
  SetItemText(ua, IDC_PASSWORD, u"s3cret");
  CheckRadio(ua, 1082, 1082, 1082);
  // This box comes back as Encrypt 1; its handler too is called by hand, before the two paths are
  // entered.
  CheckButton(ua, 1006, true);
  ua.OnBnClickedEncryptMode();
  SetItemText(ua, 1019, u"/etc/qiro/pki/own/client.der");
  SetItemText(ua, 1020, u"/etc/qiro/pki/own/client.key");

  wxWindow* window = WxWindowOf(&dlg);
  window->Centre();
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
  testing::Pump(300);
  EXPECT_TRUE(WxWindowOf(&ua)->IsShownOnScreen());
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcua.png");
  dlg.OnOK();
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcUa);
  EXPECT_EQ(dlg.m_result.Authentication, 1);
  EXPECT_EQ(dlg.m_result.Encrypt, 1);
  // Only the host and port were typed, yet the result holds the server's full URL with its path,
  // as the discovered endpoint gives it.
  EXPECT_EQ(dlg.m_result.ServerUrl(), text::Utf8ToUtf16(server.url()));
  dlg.DestroyWindow();
  testing::Pump(50);
}

// The static texts below `window` that show `text`.
void FindTexts(wxWindow* window, const wxString& text, std::vector<wxStaticText*>& found) {
  // Walks the whole tree of children, hidden ones included, and appends to `found`, so the caller
  // starts with an empty list. Only an exact match of the label counts.
  for (wxWindow* child : window->GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetLabel() == text) found.push_back(label);
    FindTexts(child, text, found);
  }
}

// A text the operator can read: whole inside the part of its parent in
// view, or whole in its tooltip.
bool Readable(wxStaticText* label) {
  // The width in view is the label's right edge, cut at the parent's, less its left edge. A label
  // at 100 that is 300 wide in a parent of 350 shows min(400, 350) - 100 = 250, so a text of 280
  // needs the tooltip.
  const int shown = std::min(label->GetPosition().x + label->GetSize().x, label->GetParent()->GetClientSize().x) -
                    label->GetPosition().x;
  return label->GetTextExtent(label->GetLabel()).x <= shown || label->GetToolTipText() == label->GetLabel();
}

// The longest values of the demo site in the add-server dialog's lists:
// the plant server's endpoint URL (its longest port) in the endpoint list
// and the details, the wells' ProgID in the server list.
TEST_F(ServerDialogsGui, LongestDemoValuesCanBeRead) {
  LoadUiLibrary();
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  COPCServerAddDlg dlg;
  wxWindow* window = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowAddServerDialog(dlg, window));
  static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS))->UserSelectTab(kServerKindOpcUa);
  COPCUAServerDlg& ua = *dlg.m_pUAPage;
  SetItemText(ua, IDC_HOST, text::Utf8ToUtf16("opc.tcp://127.0.0.1:" + std::to_string(server.port())));
  ua.OnBnClickedDiscover();
  ASSERT_FALSE(ua.Endpoints().empty());
  testing::Pump(300);
  const wxString url = wxString::FromUTF8(server.url());
  const wxString longest = "opc.tcp://127.0.0.1:65535/UA/QiroTest";
  // Guards the sample above: apart from the port's digits it must be as long as the real URL. With
  // a four-digit port the real one is 5 - 4 = 1 character shorter.
  ASSERT_EQ(url.length(), longest.length() - (5 - std::to_string(server.port()).size()));

  auto* endpoints = dynamic_cast<wxListBox*>(WxWindowOf(ua.GetDlgItem(1112)));
  ASSERT_NE(endpoints, nullptr);
  // Measured with the five-digit port and not the one this run was given, so the outcome does not
  // vary with the port.
  EXPECT_LE(endpoints->GetTextExtent(longest).x, endpoints->GetClientSize().x) << "the endpoint list";
  std::vector<wxStaticText*> details;
  FindTexts(WxWindowOf(&ua), url, details);
  // The same URL in the list box is not a static text and so is not counted; a single match is the
  // details row.
  ASSERT_EQ(details.size(), 1u) << "the \"Server url\" row";
  EXPECT_TRUE(Readable(details.front())) << "the \"Server url\" row";
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcua_details.png");

  static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS))->UserSelectTab(kServerKindOpcDa);
  auto* servers = dynamic_cast<wxComboBox*>(WxWindowOf(dlg.m_pDAPage->GetDlgItem(IDC_SERVER_LIST)));
  ASSERT_NE(servers, nullptr);
  servers->SetValue("Qiro.SimDA.Water.1");
  testing::Pump(200);
  // GetSizeFromTextSize adds the borders and the drop-down button to the text's width, so the
  // comparison is with the whole control and not with its client area.
  EXPECT_LE(servers->GetSizeFromTextSize(servers->GetTextExtent(servers->GetValue())).x, servers->GetSize().x)
      << "the server list";
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcda_longest.png");
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(ServerDialogsGui, OpcUaNodeBrowser) {
  // Made before the dialog so that it covers creation, layout, drawing and destruction; what it
  // gathered is taken at the very end.
  testing::ToolkitComplaints complaints;
  LoadUiLibrary();
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  COPCUAServerTagsDlg dlg;
  dlg.m_strServerUrl = text::Utf8ToUtf16(server.url());
  ASSERT_TRUE(dlg.Create(IDD_OPCUA_SERVER_TAGS));
  CTreeCtrl& tree = dlg.Tree();
  // Finds a child by its exact name, or null when there is none. The parent is expanded first, so
  // children that appear only on expansion are there to be searched.
  auto child = [&](HTREEITEM parent, const char16_t* name) {
    tree.UserExpand(parent, true);
    HTREEITEM item = tree.GetChildItem(parent);
    while (item && tree.GetItemText(item) != name) item = tree.GetNextSiblingItem(item);
    return item;
  };
  HTREEITEM plant = child(child(tree.GetRootItem(), u"Objects"), u"Plant");
  ASSERT_NE(plant, nullptr);
  tree.UserExpand(plant, true);
  tree.UserClick(child(plant, u"Double"), true);
  tree.UserClick(child(plant, u"String"), true);
  // Handles what the clicks queued before the selection moves, so the marks are in place for the
  // picture and for OnOK.
  PumpQueuedMessages();
  tree.UserSelect(child(plant, u"Double"));

  wxWindow* window = WxWindowOf(&dlg);
  window->SetSize(600, 40, 560, 560);
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
  testing::Pump(400);
  testing::SaveArtifact(testing::Screenshot(window), "opcua_nodes.png");
  dlg.OnOK();
  // The two variables, beside the folders the clicks marked above them.
  EXPECT_EQ(std::count_if(dlg.m_choices.begin(), dlg.m_choices.end(),
                          [](const UATagChoice& c) { return c.Reference.nodeClass == opcua::NodeClass::Variable; }),
            2);
  dlg.DestroyWindow();
  // The destroyed window's remaining events are handled first, so a complaint raised by them is
  // still caught below.
  testing::Pump(50);
  // Nothing was laid out or drawn with a negative size.
  EXPECT_EQ(complaints.Take(), std::vector<std::string>{});
}

TEST_F(ServerDialogsGui, OpcDaTagBrowser) {
  LoadUiLibrary();
  {
    COPCDAServerTagsDlg dlg;
    dlg.m_strProgID = u"Qiro.SimDA.Tree.1";
    ASSERT_TRUE(dlg.Create(IDD_OPCDA_SERVER_TAGS));
    wxWindow* window = WxWindowOf(&dlg);
    window->SetSize(600, 40, 560, 560);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));

    CTreeCtrl& tree = dlg.Tree();
    // Unlike the OPC UA helper this one does not expand the parent, so X and Y are expanded
    // explicitly before their children are looked up.
    auto child = [&](HTREEITEM parent, const char16_t* name) {
      HTREEITEM item = tree.GetChildItem(parent);
      while (item && tree.GetItemText(item) != name) item = tree.GetNextSiblingItem(item);
      return item;
    };
    HTREEITEM root = tree.GetRootItem();
    HTREEITEM x = child(root, u"X");
    tree.UserExpand(x, true);
    HTREEITEM y = child(x, u"Y");
    tree.UserExpand(y, true);
    // The tags are clicked in the order y1, A; the result below lists A first, so it does not
    // follow the clicks.
    tree.UserClick(child(y, u"y1"), true);
    tree.UserClick(child(root, u"A"), true);
    PumpQueuedMessages();
    CheckButton(dlg, IDC_READ_PROPERTIES, true);
    tree.UserSelect(child(root, u"B"));
    CheckButton(dlg, IDC_VALUE_ARRAY, true);
    // IDC_HOST is the element count's field in this dialog, not a host name. The array box and the
    // count are set while B is selected.
    SetItemText(dlg, IDC_HOST, u"3");
    tree.UserSelect(child(root, u"A"));
    testing::Pump(400);
    auto* treeWx = dynamic_cast<wxTreeCtrl*>(WxWindowOf(&tree));
    ASSERT_NE(treeWx, nullptr);
    EXPECT_TRUE(treeWx->IsShownOnScreen());
    testing::SaveArtifact(testing::Screenshot(window), "opcda_tags.png");

    // The arrows of the element count move it within its range.
    tree.UserSelect(child(root, u"B"));
    auto* spin = static_cast<CSpinButtonCtrl*>(dlg.GetDlgItem(IDC_ARRAY_SPIN));
    spin->SetPos32(100);
    // The step up from 100 leaves the field at 100, the top of its range.
    spin->UserStep(1);
    EXPECT_EQ(ItemText(dlg, IDC_HOST), u"100");
    dlg.OnOK();
    // B is missing although it was selected and given an array count: only tags whose box was
    // clicked are chosen. The folder is written with backslashes and a closing one, while the item
    // ID has the server's own form, "X.Y.y1".
    EXPECT_EQ(dlg.m_choices, (std::vector<DATagChoice>{{0, u"", u"A"}, {0, u"X\\Y\\", u"X.Y.y1"}}));
    dlg.DestroyWindow();
    testing::Pump(50);
  }
}

TEST_F(ServerDialogsGui, RestTagBrowser) {
  LoadUiLibrary();
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/qiro-rest-gui-XXXXXX";
  struct Folder {  // the root and the service's keys go also when an assertion ends the test early
    std::filesystem::path path;
    ~Folder() {
      unsetenv("QIRO_ROOT");
      // The overload with an error code does not throw on a failed removal, which in a destructor
      // would end the program.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } owned{mkdtemp(pattern)};
  const std::filesystem::path& folder = owned.path;
  // Set before the application object and its profile are used below; the last argument replaces a
  // value already in the environment.
  setenv("QIRO_ROOT", (folder / "root").c_str(), 1);
  {
    // The service presents the server certificate and the client is given the CA's through the
    // CAFile setting, so the login below runs over HTTPS with keys made for this test.
    restsim::TestPki pki = restsim::MakeTestPki(folder / "pki");
    restsim::RestSim service(pki.serverCert, pki.serverKey);
    service.Start();
    std::optional<CWinApp> ownApp;
    // MFC has one application object per program, so a running one is reused and otherwise one is
    // made that lasts until the end of this block. The profile calls below need it.
    CWinApp* app = AfxGetApp() ? AfxGetApp() : &ownApp.emplace(u"QiroOPCAdmin");
    std::string endpoint = "https://127.0.0.1:" + std::to_string(service.port()) + "/";
    app->WriteProfileString(u"REST", u"Endpoint", text::Utf8ToUtf16(endpoint).c_str());
    app->WriteProfileString(u"REST", u"CAFile", text::Utf8ToUtf16(pki.caCert.string()).c_str());

    COPCRESTServerTagsDlg dlg;
    // Taken from the settings just written and not from `endpoint`, so the reading of the
    // configuration is tested too.
    dlg.m_strServerUrl = ConfiguredRestServiceUrl().c_str();
    dlg.m_strUserName = u"оператор";
    dlg.m_strPassword = u"secret";
    ASSERT_TRUE(dlg.Create(IDD_REST_SERVER_TAGS));
    // Checked before the window is shown, since the tree items used below are there only after a
    // login.
    ASSERT_EQ(dlg.GetResult(), 0) << "logged in";
    wxWindow* window = WxWindowOf(&dlg);
    window->SetSize(600, 40, 620, 520);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
    CTreeCtrl& tree = dlg.Tree();
    HTREEITEM object = tree.GetChildItem(tree.GetRootItem());
    tree.UserExpand(object, true);
    HTREEITEM place = tree.GetChildItem(object);
    tree.UserExpand(place, true);
    // A click on a place's box in the window checks its readings and, when
    // they are all of the object, the object.
    tree.UserClick(place, true);
    PumpQueuedMessages();
    testing::Pump(300);
    testing::SaveArtifact(testing::Screenshot(window), "rest_tags.png");
    // State image 2 is the ticked box of a tree control, 1 the empty one; the macro shifts the
    // index into the state bits, 2 << 12.
    const UINT checked = INDEXTOSTATEIMAGEMASK(2);
    // The click was on the place, so a ticked reading below it shows that the mark was passed
    // down.
    EXPECT_EQ(tree.GetItemState(tree.GetChildItem(place), TVIS_STATEIMAGEMASK), checked);
    dlg.OnOK();
    // Without this the loop below would pass on an empty result.
    ASSERT_FALSE(dlg.m_result.empty());
    // Only one place was clicked, so each tag has that same folder: object, then place, with a
    // closing backslash.
    for (const auto& tag : dlg.m_result) EXPECT_EQ(tag.Folder, u"Котельная №1\\Подача\\");
    dlg.DestroyWindow();
    testing::Pump(50);
  }
}

}  // namespace
}  // namespace qiro::admin
