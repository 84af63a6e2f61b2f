// The pages on message-only windows inside a frame that records its
// messages: what they show of the documents, the messages their buttons
// send, their buttons' states in idle time, and what they write back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "admin/servers/FrameMessages.h"
#include "admin/pages/PpgLayer.h"
#include "admin/pages/PpgLayerList.h"
#include "admin/pages/PpgOPCConfig.h"
#include "admin/pages/ServiceParams.h"
#include "admin/res/AdminResources.h"
#include "admin/res/PageDialogs.h"
#include "admin/tree/TreeItem.h"
#include "common/config/ServiceConfig.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Modal.h"
#include "tests/RecordingFrame.h"
#include "tests/StandinLibraries.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using testing::RecordingFrame;
using testing::Sent;

// Drives real page objects through window messages and compares the outcome in three places: the
// configuration tree, the messages and change count recorded by the frame, and the texts of
// message boxes. SetUp starts the libraries, registers the resources and creates the host window
// before a page can be shown. A test then binds a tree item with Show, acts through Click, Type or
// the grid helpers, and calls Idle before it reads button states that are refreshed in idle time.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::StartLibraries());
    RegisterAdminResources();
    ASSERT_TRUE(testing::CreatePageHost(frame_, area_));
    // Answers each box with OK at once, so no test waits for a user. The lambda captures this
    // fixture, which is why TearDown has to put the former handler back.
    previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return IDOK;
    });
    doc_ = MakeConfigTree();
  }
  // Both handlers outlive a single test unless they are replaced here, and they capture the
  // fixture or locals of a test body that are gone by the next test.
  void TearDown() override {
    SetMessageBoxHandler(previousBox_);
    SetFileDialogHandler(nullptr);
  }

  // The item is set first so that the page already has its data when its window is created. A
  // failed ASSERT leaves only this helper, and the calling test runs on.
  void Show(CTreePropertyPage& page, CTreeItem* item) {
    ASSERT_TRUE(page.SetItem(item));
    ASSERT_TRUE(page.CreatePage(&area_));
  }
  // Sends the command straight to the page. A disabled button does not stop it, and the check mark
  // of a radio button does not move, so tests set that themselves.
  static void Click(CWnd& page, int id) {
    page.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(page.GetDlgItem(id)));
  }
  static void Idle(CWnd& page) { page.SendMessage(WM_IDLEUPDATECMDUI, TRUE); }
  static bool Enabled(CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
  // The user types into a box: it has the focus and its text changes.
  static void Type(CWnd& page, int id, const char16_t* text) {
    // SetWindowText replaces the whole text, so callers pass the full new contents of the box and
    // not just the added character.
    CWnd* edit = page.GetDlgItem(id);
    edit->SetFocus();
    edit->SetWindowText(text);
  }
  static std::u16string Text(CWnd& page, int id) { return page.GetDlgItem(id)->GetWindowText().str(); }

  RecordingFrame frame_;
  // Parent window of the pages under test. The pages are locals of the test bodies and so are
  // destroyed before it.
  CWnd area_;
  ConfigNodePtr doc_;
  MessageBoxHandler previousBox_;
  // Message box texts in the order they were raised.
  std::vector<std::u16string> boxes_;
};

// ---- service parameters -------------------------------------------------------------------

TEST_F(PagesTest, ServiceParametersGridReplacesThePlaceholderAndWritesEdits) {
  // The element has no attributes, so what the grid shows at first are defaults, such as 5000 in
  // row 0.
  ConfigNode* params = doc_->AddElement(kOpcConfigElement);
  CTreeItemRoot item(kTreeServiceParams, u"Параметры службы", params);
  CPpgOPCConfig page;
  Show(page, &item);
  IPropertyGrid* grid = page.GetGrid();
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(page.GetGridWindow(), nullptr);
  EXPECT_EQ(page.GetGridWindow()->GetDlgCtrlID(), int(kGridControlId));
  EXPECT_EQ(page.GetDlgItem(IDC_PPG_PLACEHOLDER), nullptr);
  EXPECT_EQ(grid->GetCellText(0, 1), u"5000");
  EXPECT_EQ(params->firstChild, nullptr);  // showing writes nothing
  EXPECT_EQ(frame_.modified, 0);

  ASSERT_TRUE(testing::UserEdit(grid, 0, 1, u"15"));
  EXPECT_EQ(std::u16string(params->GetAttribute(kDataWriteRate)), u"15");
  EXPECT_EQ(frame_.modified, 1);
  ASSERT_TRUE(testing::UserEdit(grid, 0, 1, u"15"));  // the same value again
  // Entering 15 over 15 must not mark the document as modified, so the count stays at 1.
  EXPECT_EQ(frame_.modified, 1);

  ASSERT_TRUE(testing::UserToggle(grid, 4, 1));  // command server on
  EXPECT_EQ(std::u16string(params->GetAttribute(kHttpSupport)), u"1");
  EXPECT_EQ(frame_.modified, 2);

  // A port out of range is refused with a message and shown as held.
  ASSERT_TRUE(testing::UserEdit(grid, 5, 1, u"70000"));
  // Checks that the attribute is absent, not merely unchanged: the refused 70000 must not create
  // it. The cell returns to 6477, the default, since nothing is stored.
  EXPECT_EQ(params->FindChild(kFindAttributes, kHttpPort), nullptr);
  EXPECT_EQ(grid->GetCellText(5, 1), u"6477");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], u"Номер порта должен быть от 1 до 65535.");
  EXPECT_EQ(frame_.modified, 2);

  // So is a period that is not a whole number of milliseconds from 1 on.
  for (const char16_t* typed : {u"abc", u"15x", u"-5", u"99999999999999"}) {
    ASSERT_TRUE(testing::UserEdit(grid, 0, 1, typed));
    EXPECT_EQ(grid->GetCellText(0, 1), u"15");
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), u"Введите целое число от 1 до 2147483647.");
  }
  // One box for the port and four for the periods.
  EXPECT_EQ(boxes_.size(), 5u);
  EXPECT_EQ(std::u16string(params->GetAttribute(kDataWriteRate)), u"15");
  EXPECT_EQ(frame_.modified, 2);
}

TEST_F(PagesTest, CertificateAndKeyButtonsChooseAPemFile) {
  ConfigNode* params = doc_->AddElement(kOpcConfigElement);
  CTreeItemRoot item(kTreeServiceParams, u"Параметры службы", params);
  CPpgOPCConfig page;
  Show(page, &item);
  std::vector<FileDialogRequest> asked;
  // The handler below captures this variable by reference, so resetting it later turns the same
  // handler into a cancelled dialog.
  std::optional<FileDialogAnswer> answer = FileDialogAnswer{u"/etc/qiro/key.pem", 1};
  SetFileDialogHandler([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return answer;
  });
  // Row 9 holds the key file and row 8 the certificate, as the attributes checked after each press
  // show.
  ASSERT_TRUE(testing::UserPress(page.GetGrid(), 9, 1));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].open);
  ASSERT_FALSE(asked[0].filters.empty());
  EXPECT_EQ(asked[0].filters[0].patterns, (std::vector<std::u16string>{u"*.pem"}));
  EXPECT_EQ(std::u16string(params->GetAttribute(kSslCertKeyFile)), u"/etc/qiro/key.pem");
  EXPECT_EQ(frame_.modified, 1);

  answer.reset();  // cancelled: nothing changes
  ASSERT_TRUE(testing::UserPress(page.GetGrid(), 8, 1));
  // Cancelling must not leave an empty attribute behind, so the check is for its absence.
  EXPECT_EQ(params->FindChild(kFindAttributes, kSslCertFile), nullptr);
  EXPECT_EQ(frame_.modified, 1);
}

// ---- layer list -------------------------------------------------------------------------------

TEST_F(PagesTest, LayerListOpensAddsClosesAndDeletes) {
  ConfigNode* layers = doc_->AddElement(kOpcLayersElement);
  ConfigNode* first = layers->AddElement(kLayerElement);
  first->SetAttribute(kLayerPath, u"/srv/a.qlf");
  // Gives no row, so list row 1 stands for the third element. The messages below must therefore
  // take their node from the row and not from its index among the children.
  layers->AddElement(kLayerElement);  // no path
  ConfigNode* second = layers->AddElement(kLayerElement);
  second->SetAttribute(kLayerPath, u"/srv/b.qlf");
  CTreeItemRoot item(kTreeLayerList, u"Слои Qiro", layers);
  CPpgLayerList page;
  Show(page, &item);
  CListCtrl& list = page.GetList();
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0, 0), u"/srv/a.qlf");
  EXPECT_EQ(list.GetSelectedCount(), 1);
  // The page selects a row by itself when shown, so the buttons have a target before the user
  // picks anything.
  EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);  // the last row
  EXPECT_EQ(list.Rows()[1].image, kImageLayerClosed);

  Idle(page);
  for (int id : {IDC_PPG_OPEN, IDC_PPG_CLOSE, IDC_PPG_ADD, IDC_PPG_DELETE}) EXPECT_TRUE(Enabled(page, id)) << id;

  // Acts on the initial selection, row 1, which is why the first recorded message carries the
  // second layer. After the selection moves to row 0, the double click and the close carry the
  // first one.
  Click(page, IDC_PPG_OPEN);
  list.UserSelect(0);
  list.UserDoubleClick(0);
  Click(page, IDC_PPG_CLOSE);
  Click(page, IDC_PPG_ADD);
  // Open, close and delete pass the configuration element in LPARAM. Adding has no element yet and
  // passes 0.
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_OPENLAYER, 0, LPARAM(second)},
                                            {WM_OPENLAYER, 0, LPARAM(first)},
                                            {WM_SAVECLOSELAYER, 1, LPARAM(first)},
                                            {WM_ADDLAYER, 1, 0}}));
  frame_.sent.clear();

  Click(page, IDC_PPG_DELETE);  // the selected row, without a question
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_DELETELAYER, 0, LPARAM(first)}}));
  // The page removes the row itself after sending the message. The recording frame leaves the
  // element in the tree, so the shorter list does not come from reading the document again.
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, 0), u"/srv/b.qlf");
  EXPECT_TRUE(boxes_.empty());  // no question asked

  // Nothing selected: only "Добавить..." stays enabled, and the buttons do nothing.
  list.UserSelect(-1);
  Idle(page);
  for (int id : {IDC_PPG_OPEN, IDC_PPG_CLOSE, IDC_PPG_DELETE}) EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, IDC_PPG_ADD));
  frame_.sent.clear();
  // These commands reach the page although the buttons are disabled, so the handlers themselves
  // have to cope with an empty selection.
  Click(page, IDC_PPG_OPEN);
  Click(page, IDC_PPG_DELETE);
  EXPECT_TRUE(frame_.sent.empty());
}

// ---- server folder ----------------------------------------------------------------------------

TEST_F(PagesTest, ServerFolderAddsAndDeletesServers) {
  ConfigNode* root = doc_->AddElement(u"QiroOPC");
  ConfigNode* server = root->AddElement(u"OPCUAServer");
  server->AddElement(u"ConnectionParams")->SetAttribute(u"ServerUrl", u"opc.tcp://127.0.0.1:4840");
  // Sits beside the server but must not appear in the list, which therefore has one row for two
  // children.
  root->AddElement(u"OPCHistory");
  CTreeItemOPCFolder item(kTreeServerFolder, u"OPC серверы", nullptr, root);
  CPpgOPCFolder page;
  Show(page, &item);
  CListCtrl& list = page.GetList();
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, 0), u"opc.tcp://127.0.0.1:4840");
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_PPG_DELETE));

  Click(page, IDC_PPG_ADD);
  Click(page, IDC_PPG_DELETE);
  // Adding passes the folder's tree item, deleting the server's element. The cast to the base
  // class makes the test compare the pointer as a CTreeItem address, which need not equal the
  // address of the derived object.
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_ADDSERVER, 1, LPARAM(static_cast<CTreeItem*>(&item))},
                                            {WM_DELETESERVER, 0, LPARAM(server)}}));
  EXPECT_EQ(list.GetItemCount(), 0);
  Idle(page);
  // Deleting the only row leaves no selection, and the button follows at the next idle pass.
  EXPECT_FALSE(Enabled(page, IDC_PPG_DELETE));
  EXPECT_TRUE(Enabled(page, IDC_PPG_ADD));
}

// The last argument is the element holding the servers. Null must give an empty page and not a
// failure to show it.
TEST_F(PagesTest, FolderOfALayerWithoutServersIsEmpty) {
  CTreeItemOPCFolder item(kTreeServerFolder, u"OPC серверы", nullptr, nullptr);
  CPpgOPCFolder page;
  Show(page, &item);
  EXPECT_EQ(page.GetList().GetItemCount(), 0);
}

// ---- layer ------------------------------------------------------------------------------------

class LayerPageTest : public PagesTest {
 protected:
  // The path attribute is fixed here, while the path shown on the page comes from the tree item,
  // which a test can give a different one. The returned element belongs to doc_.
  ConfigNode* Layer(const char16_t* win, const char16_t* user, const char16_t* password) {
    ConfigNode* layer = doc_->AddElement(kOpcLayersElement)->AddElement(kLayerElement);
    layer->SetAttribute(kLayerPath, u"qiro://host/maps/Сеть.qlf");
    layer->SetAttribute(kLayerWinLogin, win);
    layer->SetAttribute(kLayerUserName, user);
    layer->SetAttribute(kLayerPassword, password);
    return layer;
  }
  std::u16string Attr(ConfigNode* layer, const char16_t* name) { return layer->GetAttribute(name); }
};

TEST_F(LayerPageTest, LoginLayerLoadsUnchangedAndFirstKeystrokeReplacesThePassword) {
  ConfigNode* element = Layer(u"false", u"оператор", u"секрет");
  CTreeItemLayer item(u"qiro://host/maps/Сеть.qlf", element);
  CPpgLayer page;
  Show(page, &item);
  EXPECT_EQ(Text(page, IDC_PPG_PATH), u"qiro://host/maps/Сеть.qlf");
  EXPECT_EQ(Text(page, IDC_PPG_LOGIN), u"оператор");
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"секрет");
  EXPECT_TRUE(page.GetDlgItem(IDC_PPG_PASSWORD)->GetStyle() & ES_PASSWORD);
  EXPECT_EQ(static_cast<CButton*>(page.GetDlgItem(IDC_PPG_USER_LOGON))->GetCheck(), BST_CHECKED);
  EXPECT_TRUE(Enabled(page, IDC_PPG_LOGIN));
  // Filling the boxes while the page is created must not count as typing, or opening a layer
  // untouched would already mark it as changed.
  EXPECT_FALSE(page.GetEdit().HasChanges());

  Type(page, IDC_PPG_PASSWORD, u"секретн");
  // "секретн" less the shown "секрет" leaves "н". The page writes this back into the box, and that
  // write must not be taken for another edit to cut down.
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"н");  // the shown password went, the keystroke stays
  Type(page, IDC_PPG_PASSWORD, u"новый");
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"новый");

  // Open stores pending edits before it sends its message, so the element already holds the new
  // password when the frame is told to open the layer.
  Click(page, IDC_PPG_OPEN);
  EXPECT_EQ(Attr(element, kLayerPassword), u"новый");
  EXPECT_EQ(Attr(element, kLayerWinLogin), u"false");
  EXPECT_EQ(frame_.modified, 1);
  // This page passes its tree item with WPARAM 1, whereas the layer list passes the configuration
  // element with WPARAM 0.
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_OPENLAYER, 1, LPARAM(&item)}}));
}

// Typed letter by letter into the box of an empty stored password, the
// password is all that was typed.
TEST_F(LayerPageTest, EveryKeystrokeOfANewPasswordIsKept) {
  ConfigNode* element = Layer(u"false", u"оператор", u"");
  CTreeItemLayer item(u"qiro://host/maps/Сеть.qlf", element);
  CPpgLayer page;
  Show(page, &item);
  // The text is read back from the box before each letter, so a replacement on any step would lose
  // letters and show up in the final "secret".
  for (char16_t c : std::u16string_view(u"secret"))  // each keystroke adds to what the box holds
    Type(page, IDC_PPG_PASSWORD, (Text(page, IDC_PPG_PASSWORD) + c).c_str());
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"secret");
  Click(page, IDC_PPG_OPEN);
  EXPECT_EQ(Attr(element, kLayerPassword), u"secret");
}

TEST_F(LayerPageTest, WindowsLayerOpensWithoutAChangeWhenNothingDiffers) {
  ConfigNode* element = Layer(u"TRUE", u"", u"");
  CTreeItemLayer item(u"qiro://host/maps/Сеть.qlf", element);
  CPpgLayer page;
  Show(page, &item);
  EXPECT_EQ(static_cast<CButton*>(page.GetDlgItem(IDC_PPG_WINDOWS_LOGON))->GetCheck(), BST_CHECKED);
  for (int id : {IDC_PPG_LOGIN_LABEL, IDC_PPG_LOGIN, IDC_PPG_PASSWORD_LABEL, IDC_PPG_PASSWORD})
    EXPECT_FALSE(Enabled(page, id)) << id;
  // Loading a Windows layer raises the password flag, so Open goes through the save. The save
  // finds the boxes and the attributes equally empty, so the document is not marked as modified,
  // but the layer is still opened.
  EXPECT_TRUE(page.GetEdit().HasChanges());
  Click(page, IDC_PPG_OPEN);
  EXPECT_EQ(frame_.modified, 0);
  EXPECT_EQ(Attr(element, kLayerWinLogin), u"TRUE");
  EXPECT_EQ(frame_.sent.size(), 1u);
}

TEST_F(LayerPageTest, ChoosingLoginAfterWindowsWritesTheTypedValues) {
  ConfigNode* element = Layer(u"true", u"старый", u"пароль");
  CTreeItemLayer item(u"qiro://host/maps/Сеть.qlf", element);
  CPpgLayer page;
  Show(page, &item);
  // The stored name and password are not shown under Windows logon, and they stay in the element
  // until a save overwrites them.
  EXPECT_EQ(Text(page, IDC_PPG_LOGIN), u"");
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"");
  // Click sends only the command, so both radio buttons are set by hand first, to give the page
  // the state a real click would leave.
  static_cast<CButton*>(page.GetDlgItem(IDC_PPG_WINDOWS_LOGON))->SetCheck(BST_UNCHECKED);
  static_cast<CButton*>(page.GetDlgItem(IDC_PPG_USER_LOGON))->SetCheck(BST_CHECKED);
  Click(page, IDC_PPG_USER_LOGON);
  EXPECT_TRUE(Enabled(page, IDC_PPG_LOGIN));
  EXPECT_TRUE(Enabled(page, IDC_PPG_PASSWORD));
  Type(page, IDC_PPG_LOGIN, u"u");
  Type(page, IDC_PPG_PASSWORD, u"p");
  EXPECT_EQ(Text(page, IDC_PPG_PASSWORD), u"p");  // the box was empty already
  Click(page, IDC_PPG_OPEN);
  EXPECT_EQ(Attr(element, kLayerWinLogin), u"false");
  EXPECT_EQ(Attr(element, kLayerUserName), u"u");
  EXPECT_EQ(Attr(element, kLayerPassword), u"p");
  // Three attributes change in one save, which counts as one modification.
  EXPECT_EQ(frame_.modified, 1);
}

TEST_F(LayerPageTest, EmptyPathFailsTheSaveAndWritesNothing) {
  ConfigNode* element = Layer(u"true", u"", u"");
  // The item's path is empty while the element still has one, so it is the path shown on the page
  // that the save checks.
  CTreeItemLayer item(u"", element);
  CPpgLayer page;
  Show(page, &item);
  Click(page, IDC_PPG_OPEN);  // changes pending: the save runs first and fails
  EXPECT_EQ(boxes_, (std::vector<std::u16string>{u"Путь к слою не задан."}));
  // A failed save also stops the open message, so the frame is never asked to open a layer without
  // a path.
  EXPECT_TRUE(frame_.sent.empty());
  EXPECT_EQ(Attr(element, kLayerWinLogin), u"true");
  EXPECT_EQ(frame_.modified, 0);
}

TEST_F(LayerPageTest, OpenAndCloseFollowTheLayerState) {
  CTreeItemLayer item(u"/srv/a.qlf", Layer(u"false", u"", u""));
  CPpgLayer page;
  Show(page, &item);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_PPG_OPEN));
  EXPECT_FALSE(Enabled(page, IDC_PPG_CLOSE));
  // The page takes the open state from this field. A highest tag id of 0 already counts as open,
  // so 0 must not be used to mean a closed layer.
  item.highestTagId = 0;
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_PPG_OPEN));
  EXPECT_TRUE(Enabled(page, IDC_PPG_CLOSE));
  Click(page, IDC_PPG_CLOSE);
  EXPECT_EQ(frame_.sent, (std::vector<Sent>{{WM_SAVECLOSELAYER, 0, LPARAM(&item)}}));
  EXPECT_FALSE(page.GetDlgItem(IDC_PPG_ADD)->IsWindowVisible());  // the hidden buttons
}

}  // namespace
}  // namespace qiro::admin
