// The pages on screen, with the GIS stand-ins, inside a window that records
// the frame's messages: typing into the quick filter, the service
// parameters edited and found in the saved file, rows deleted with the
// mouse, the masked password. Every page leaves a screenshot in the build's
// artifacts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin/servers/FrameMessages.h"
#include "admin/pages/PpgLayer.h"
#include "admin/pages/PpgLayerList.h"
#include "admin/pages/PpgOPCConfig.h"
#include "admin/res/AdminResources.h"
#include "admin/res/DialogItems.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "common/config/ServiceConfig.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"
#include "tests/StandinLibraries.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;
using mfc::testing::Pump;
using mfc::testing::PumpUntil;
namespace fs = std::filesystem;

// Puts property pages into one shared frame and works them with simulated mouse and keys or
// through the grid's test hooks. Results are looked for in the controls, in the configuration tree
// and in what reached the frame. The frame answers messages from WM_OPENLAYER to WM_UPDATETAG
// itself and keeps their numbers, so a command is recorded and not carried out. Show must come
// before any input, and since input and idle updates pass through the event loop, checks wait with
// PumpUntil. SetUp empties the frame's records, which would otherwise carry over between tests.
class RecordingFrame : public CWnd, public PageFrame {
 public:
  void SetModifiedFlag() override { ++modified; }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg >= WM_OPENLAYER && msg <= WM_UPDATETAG) {
      sent.push_back(msg);
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<UINT> sent;
  int modified = 0;
};

constexpr UINT kFilterPage = 9711;

// A page with the quick filter (no page of the program has one).
void RegisterFilterTemplate() {
  // The resource set outlives a test, so a second call must not add the same template again.
  if (ModuleResources(nullptr).FindDialog(kFilterPage)) return;
  auto item = [](const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
    return DialogControl(cls, id, std::move(text), WS_VISIBLE | style, rect);
  };
  DialogTemplate t;
  t.id = kFilterPage;
  t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  t.font = DialogFont{};
  t.rect = {0, 0, 240, 120};
  t.items = {
      item(kStaticClass, -1, u"Фильтр:", SS_LEFT, {6, 8, 40, 18}),
      item(kEditClass, kFilterEditId, u"", ES_AUTOHSCROLL | WS_TABSTOP, {42, 6, 200, 20}),
      item(kButtonClass, kFilterClearId, u"", BS_PUSHBUTTON, {204, 6, 220, 20}),
      item(kButtonClass, 1000, u"Открыть", BS_PUSHBUTTON, {6, 30, 60, 44}),
  };
  ModuleResources(nullptr).AddDialog(t);
}

class FilterPage : public CTreePropertyPage {
 public:
  FilterPage() : CTreePropertyPage(kFilterPage) {}
  // Keeps the filter text of each refresh, so a test sees how often the page refreshed and with
  // what.
  void RefreshContent() override { refreshed.push_back(GetFilterText().str()); }
  std::vector<std::u16string> refreshed;
};

// One window for every test: without a window manager a window shown after
// another one was destroyed does not reliably reach the screen.
RecordingFrame& TheFrame() {
  static RecordingFrame* frame = [] {
    // Not deleted, so the pointer stays good for the rest of the process.
    auto* f = new RecordingFrame;
    f->CreateEx(0, u"Frame", u"Администратор QiroOPC", WS_CAPTION | WS_VISIBLE, RECT{60, 60, 700, 560}, nullptr, 0);
    WxWindowOf(f)->Show();
    return f;
  }();
  return *frame;
}

class PagesOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qiro::admin::testing::StartLibraries());
    RegisterAdminResources();
    wx_ = WxWindowOf(&frame_);
    // Input and screenshots need a window that is really on the screen, so a test does not start
    // before that.
    ASSERT_TRUE(PumpUntil([&] { return wx_->IsShownOnScreen(); }));
    frame_.sent.clear();
    frame_.modified = 0;
  }

  void Show(CTreePropertyPage& page, CTreeItem* item) {
    // The item goes first, so that the page already knows its tree node while it is being created.
    ASSERT_TRUE(page.SetItem(item));
    ASSERT_TRUE(page.CreatePage(&frame_));
    CRect client;
    frame_.GetClientRect(&client);
    page.SetDlgCtrlID(kPageControlId);
    page.MoveWindow(&client);
    page.ShowWindow(SW_SHOW);
    wx_->Refresh();
    // Gives the event loop time to lay out and paint the page before a click or a screenshot.
    Pump(300);
  }
  void Shoot(const std::string& name) { mfc::testing::SaveArtifact(mfc::testing::Screenshot(wx_), name); }
  static void ClickOn(CWnd* control) {
    wxWindow* w = WxWindowOf(control);
    // The pointer is aimed at the centre in screen coordinates, so the control has to be shown and
    // uncovered when this runs.
    wxRect r = w->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    sim.MouseClick();
  }
  // Asks the wx window, so the answer is the state the user sees.
  static bool Enabled(CWnd& page, int id) { return WxWindowOf(page.GetDlgItem(id))->IsEnabled(); }

  RecordingFrame& frame_ = TheFrame();
  wxWindow* wx_ = nullptr;
};

TEST_F(PagesOnScreen, FilterTypingRefreshesOnceAfterTheDelay) {
  RegisterFilterTemplate();
  FilterPage page;
  Show(page, nullptr);
  auto* edit = dynamic_cast<wxTextCtrl*>(WxWindowOf(page.GetDlgItem(kFilterEditId)));
  ASSERT_NE(edit, nullptr);
  ClickOn(page.GetDlgItem(kFilterEditId));
  // Keys go to whatever has the focus, so typing waits until the click has given it to the edit.
  ASSERT_TRUE(PumpUntil([&] { return CWnd::GetFocus() == page.GetDlgItem(kFilterEditId); }, 3000));
  wxUIActionSimulator sim;
  sim.Text("abc");
  ASSERT_TRUE(PumpUntil([&] { return !page.refreshed.empty(); }, 3000));
  // Goes on pumping after the first refresh, so that a second one would show up. The list must
  // hold "abc" alone, without "a" or "ab" from the single keys.
  Pump(600);
  EXPECT_EQ(page.refreshed, (std::vector<std::u16string>{u"abc"}));
  // The button is switched by the idle update, which runs some time after the typing.
  ASSERT_TRUE(PumpUntil([&] { return Enabled(page, kFilterClearId); }, 3000));
  Shoot("page_filter.png");

  // Escape empties the filter at once and keeps the page.
  sim.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return page.refreshed.size() == 2; }, 3000));
  EXPECT_EQ(page.refreshed.back(), u"");
  EXPECT_EQ(FromWx(edit->GetValue()), u"");
  EXPECT_TRUE(page.IsWindowVisible());
}

TEST_F(PagesOnScreen, ServiceParametersEditedReachTheSavedFile) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char pattern[] = "/tmp/qiro-pages-XXXXXX";
  struct Folder {  // removed also when an assertion ends the test early
    fs::path path;
    ~Folder() {
      std::error_code ec;
      // The overload with an error code does not throw, which a destructor must not do.
      fs::remove_all(path, ec);
    }
  } folder{mkdtemp(pattern)};
  ServiceConfigHolder holder((folder.path / "QiroOPCService.cfg").string());
  // The folder is new and holds no file yet, so loading has to supply a document with the service
  // parameters by itself.
  LoadServiceConfigDocument(holder);
  ConfigNode* params = FindServiceParams(holder.document.get());
  ASSERT_NE(params, nullptr);
  // The item points into the holder's document; the holder is declared earlier and so outlives the
  // item and the page.
  CTreeItemRoot item(kTreeServiceParams, u"Параметры службы", params);
  CPpgOPCConfig page;
  Show(page, &item);
  IPropertyGrid* grid = page.GetGrid();
  ASSERT_NE(grid, nullptr);
  // Rows 4, 5 and 8 are the HTTP switch, the HTTP port and the certificate file, as the attributes
  // read back below show.
  ASSERT_TRUE(qiro::admin::testing::UserToggle(grid, 4, 1));
  ASSERT_TRUE(qiro::admin::testing::UserEdit(grid, 5, 1, u"8080"));
  ASSERT_TRUE(qiro::admin::testing::UserEdit(grid, 8, 1, u"/etc/qiro/сервер.pem"));
  Pump(300);
  Shoot("page_service_params.png");
  // One call for each of the three edits.
  EXPECT_EQ(frame_.modified, 3);

  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  // A second holder reads the file afresh, so the values below come from the disk and not from the
  // tree the page edited.
  ServiceConfigHolder again(holder.path);
  LoadServiceConfigDocument(again);
  ConfigNode* saved = FindServiceParams(again.document.get());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(std::u16string(saved->GetAttribute(kHttpSupport)), u"1");
  EXPECT_EQ(std::u16string(saved->GetAttribute(kHttpPort)), u"8080");
  EXPECT_EQ(std::u16string(saved->GetAttribute(kSslCertFile)), u"/etc/qiro/сервер.pem");
}

// Typed as a user does, with Enter: what is no number in the row's range is
// refused with one box (a box takes the focus from the edit that still
// shows the refused text), and the cell shows the stored value again.
TEST_F(PagesOnScreen, ServiceParametersRefuseBadNumbersWithOneBoxEach) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* params = doc->AddElement(kOpcConfigElement);
  CTreeItemRoot item(kTreeServiceParams, u"Параметры службы", params);
  CPpgOPCConfig page;
  Show(page, &item);
  wxWindow* grid = WxWindowOf(page.GetGridWindow());
  ASSERT_NE(grid, nullptr);
  auto editShowing = [&](const char* text) -> wxTextCtrl* {
    // The edits of the cells are children of the grid window and are found by the text they show.
    // This works while the defaults are untouched, so both edits are looked up before the first
    // case types anything.
    for (wxWindow* child : grid->GetChildren())
      if (auto* edit = dynamic_cast<wxTextCtrl*>(child); edit && edit->GetValue() == text) return edit;
    return nullptr;
  };
  wxTextCtrl* rate = editShowing("5000");
  wxTextCtrl* port = editShowing("6477");
  ASSERT_TRUE(rate && port);
  std::vector<std::u16string> boxes;
  // Moving the focus to the other edit imitates a real box: the edit loses the focus while its
  // refused text is still there. A page that also stores on loss of focus would refuse the same
  // text twice, and the count of one box below would fail.
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    (wxWindow::FindFocus() == port ? static_cast<wxWindow*>(rate) : port)->SetFocus();
    Pump(300);
    return int(IDOK);
  });
  struct Case {
    wxTextCtrl* edit;
    const char* typed;
    const char* shown;
    const char16_t* box;
  };
  // 70000 lies above the highest port, 65535; "abc" is no number; -5 lies below the lowest rate,
  // 1. Each case expects the default to be shown again, as nothing gets stored.
  const Case cases[] = {{port, "70000", "6477", u"Номер порта должен быть от 1 до 65535."},
                        {rate, "abc", "5000", u"Введите целое число от 1 до 2147483647."},
                        {rate, "-5", "5000", u"Введите целое число от 1 до 2147483647."}};
  wxUIActionSimulator sim;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.clear();
    wxRect r = c.edit->GetScreenRect();
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == c.edit; }, 3000));
    // Selected so that the typed text replaces the old one; otherwise it would be added to it, as
    // in "5000abc".
    c.edit->SelectAll();
    sim.Text(c.typed);
    // Enter must not be sent before the whole text has arrived in the edit.
    ASSERT_TRUE(PumpUntil([&] { return c.edit->GetValue() == c.typed; }, 3000));
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return c.edit->GetValue() == c.shown; }, 3000));
    // The extra time lets a second box appear, so that the exact count after it means something.
    Pump(300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
  }
  Shoot("page_service_params_refused.png");
  EXPECT_EQ(params->firstChild, nullptr);  // nothing written
  // A refused edit must not mark the configuration as modified either.
  EXPECT_EQ(frame_.modified, 0);
  // The handler refers to locals of this test, so it is replaced before they go out of scope.
  SetMessageBoxHandler(previous);
}

TEST_F(PagesOnScreen, LayerListDeletesTheOnlyRowWithTheMouse) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layers = doc->AddElement(kOpcLayersElement);
  for (const char16_t* path : {u"/srv/maps/Город.qlf", u"qiro://host/maps/Сеть.qlf"})
    layers->AddElement(kLayerElement)->SetAttribute(kLayerPath, path);
  CTreeItemRoot item(kTreeLayerList, u"Слои Qiro", layers);
  CPpgLayerList page;
  Show(page, &item);
  // Nobody has clicked in the list, yet Delete comes on: the page selects a row when it is shown.
  ASSERT_TRUE(PumpUntil([&] { return Enabled(page, IDC_PPG_DELETE); }, 3000));
  Shoot("page_layer_list.png");

  ClickOn(page.GetDlgItem(IDC_PPG_DELETE));
  // Two layers were listed and one is left.
  ASSERT_TRUE(PumpUntil([&] { return page.GetList().GetItemCount() == 1; }, 3000));
  // The frame just records the message, so it was the page itself that took the row off the list.
  EXPECT_EQ(frame_.sent, (std::vector<UINT>{WM_DELETELAYER}));
  // Nothing selected now: open, close and delete are off, add stays on.
  ASSERT_TRUE(PumpUntil([&] { return !Enabled(page, IDC_PPG_DELETE); }, 3000));
  EXPECT_FALSE(Enabled(page, IDC_PPG_OPEN));
  EXPECT_TRUE(Enabled(page, IDC_PPG_ADD));
  ClickOn(page.GetDlgItem(IDC_PPG_ADD));
  // The second entry follows the WM_DELETELAYER recorded earlier. The page asks the frame to add a
  // layer and does not do it itself.
  ASSERT_TRUE(PumpUntil([&] { return frame_.sent.size() == 2; }, 3000));
  EXPECT_EQ(frame_.sent.back(), WM_ADDLAYER);
}

TEST_F(PagesOnScreen, FolderDeletesItsOnlyServer) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* root = doc->AddElement(u"QiroOPC");
  // The ProgID sits on a child element of the server, not on the server element.
  root->AddElement(u"OPCDAServer")->AddElement(u"ConnectionParams")->SetAttribute(u"ProgID", u"Qiro.Simulator.1");
  CTreeItemOPCFolder item(kTreeServerFolder, u"OPC серверы", nullptr, root);
  CPpgOPCFolder page;
  Show(page, &item);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(page, IDC_PPG_DELETE); }, 3000));
  Shoot("page_opc_folder.png");
  ClickOn(page.GetDlgItem(IDC_PPG_DELETE));
  ASSERT_TRUE(PumpUntil([&] { return page.GetList().GetItemCount() == 0; }, 3000));
  EXPECT_EQ(frame_.sent, (std::vector<UINT>{WM_DELETESERVER}));
  // With no row left there is nothing to delete, so the button goes off with the next idle update.
  EXPECT_TRUE(PumpUntil([&] { return !Enabled(page, IDC_PPG_DELETE); }, 3000));
}

// The layer page in English: its labels come from the shipped language file.
TEST_F(PagesOnScreen, LayerPageInEnglish) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/qiro-pages-XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  setenv("QIRO_ROOT", (folder / "root").c_str(), 1);
  // Linked before SetProgramPath below, because GetProgramFolder must still answer the real
  // program's folder here. The link puts the shipped language files beside the program path that
  // is about to be set.
  fs::create_symlink(fs::path(text::Utf16ToUtf8(win32::GetProgramFolder())) / "lang", folder / "lang");
  win32::test::SetProgramPath(text::Utf8ToUtf16((folder / "QiroOPCAdmin").string()));
  win32::HKEY key = nullptr;
  ASSERT_EQ(win32::RegCreateKeyExW(win32::HKEY_CURRENT_USER, u"Software\\Qiro\\5.0\\lang", 0, nullptr, 0,
                                   win32::KEY_WRITE, nullptr, &key, nullptr),
            0);
  const std::u16string en = u"en";
  // The size is in bytes and includes the closing zero: "en" gives (2 + 1) * 2 = 6.
  win32::RegSetValueExW(key, u"lang", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(en.c_str()),
                        static_cast<win32::DWORD>((en.size() + 1) * 2));
  win32::RegCloseKey(key);
  // Drops language data loaded by earlier tests, so that the page looks up its texts anew with the
  // setting just written.
  FreeLanguageData();
  {
    // The inner scope ends the page, its item and the tree before the language data is freed
    // again.
    ConfigNodePtr doc = MakeConfigTree();
    ConfigNode* layer = doc->AddElement(kOpcLayersElement)->AddElement(kLayerElement);
    layer->SetAttribute(kLayerPath, u"qiro://host/maps/Network.qlf");
    CTreeItemLayer item(u"qiro://host/maps/Network.qlf", layer);
    CPpgLayer page;
    Show(page, &item);
    std::vector<std::u16string> labels;
    // Walks the page's direct children in window order. Labels have the id -1, which leaves out
    // the controls with ids of their own; the "&" in the text marks the access key.
    for (CWnd* child = page.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
      if (child->GetDlgCtrlID() == -1) labels.push_back(child->GetWindowText().str());
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"&Layer path:", u"User:"}));
    Shoot("page_layer_en.png");
    page.DestroyWindow();
  }
  // Freed once more, so that no later test in this process finds the English texts loaded.
  FreeLanguageData();
  win32::test::SetProgramPath(u"");
  unsetenv("QIRO_ROOT");
  fs::remove_all(folder);
}

TEST_F(PagesOnScreen, LayerPageMasksThePasswordAndFollowsTheOpenState) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layer = doc->AddElement(kOpcLayersElement)->AddElement(kLayerElement);
  layer->SetAttribute(kLayerPath, u"qiro://host/maps/Сеть.qlf");
  // Turns the Windows login off, so that the user name and the password set below apply.
  layer->SetAttribute(kLayerWinLogin, u"false");
  layer->SetAttribute(kLayerUserName, u"оператор");
  layer->SetAttribute(kLayerPassword, u"секрет");
  CTreeItemLayer item(u"qiro://host/maps/Сеть.qlf", layer);
  CPpgLayer page;
  Show(page, &item);
  auto* password = dynamic_cast<wxTextCtrl*>(WxWindowOf(page.GetDlgItem(IDC_PPG_PASSWORD)));
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
  // The item has not been given a highest tag id yet, so the layer counts as closed and can just
  // be opened.
  ASSERT_TRUE(PumpUntil([&] { return Enabled(page, IDC_PPG_OPEN) && !Enabled(page, IDC_PPG_CLOSE); }, 3000));
  Shoot("page_layer.png");
  // Beside the radio button's text the page colour shows.
  wxImage shot = mfc::testing::Screenshot(wx_);
  // Screen positions become picture positions by taking off the window's origin. With the button's
  // right edge at 300 and the window at 60, x is 300 - 2 - 60 = 238, two pixels inside the edge
  // and past the text.
  wxRect radio = WxWindowOf(page.GetDlgItem(IDC_PPG_USER_LOGON))->GetScreenRect();
  wxPoint origin = wx_->GetScreenPosition();
  int x = radio.GetRight() - 2 - origin.x, y = radio.y + radio.height / 2 - origin.y;
  COLORREF expected = PageBackgroundColour();
  EXPECT_EQ(RGB(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)), expected);
  EXPECT_EQ(page.GetBackgroundColour(), expected);
  // No message tells the page of this change. It has to notice the new state in its idle update
  // and swap the two buttons.
  item.highestTagId = 0;  // opened
  EXPECT_TRUE(PumpUntil([&] { return !Enabled(page, IDC_PPG_OPEN) && Enabled(page, IDC_PPG_CLOSE); }, 3000));
  // The Add button exists on this page too, but is hidden for a layer that is in the
  // configuration.
  EXPECT_FALSE(WxWindowOf(page.GetDlgItem(IDC_PPG_ADD))->IsShown());
}

}  // namespace
}  // namespace qiro::admin
