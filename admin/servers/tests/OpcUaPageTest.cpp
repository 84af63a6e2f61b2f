// The OPC UA page without a display against the node-opcua test server on
// 127.0.0.1: discovery lists the endpoints with the typed host, saving
// stores the chosen one, a closed port gives the warning and nothing to
// save, and the save rules of the authentication and encryption choices.
#include <gtest/gtest.h>

#include "admin/servers/tests/UaServerFixture.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/OpcUaServerDlg.h"
#include "admin/servers/OpcUaServerTagsDlg.h"
#include "admin/servers/ServerResources.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/mfc/Modal.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

using namespace mfc;

class OpcUaPage : public opcua::test::SuiteTestServer<OpcUaPage> {
 protected:
  static void SetUpTestSuite() {
    StartServer({"--security-policies", "None,Basic256Sha256", "--security-modes", "None,Sign,SignAndEncrypt"});
  }
  void SetUp() override {
    RegisterServerDialogResources();
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return IDOK;
    });
    ASSERT_TRUE(parent_.CreateEx(0, u"Dialog", u"", 0, RECT{0, 0, 600, 500}, nullptr, 0));
    ASSERT_TRUE(page_.Create(IDD_OPCUA_SERVER, &parent_));
  }
  void TearDown() override {
    page_.DestroyWindow();
    parent_.DestroyWindow();
    SetMessageBoxHandler(previous_);
  }
  std::u16string Typed() const { return text::Utf8ToUtf16("opc.tcp://127.0.0.1:" + std::to_string(server_->port())); }
  std::vector<std::u16string> Listed() {
    auto* list = static_cast<CListBox*>(page_.GetDlgItem(1112));
    std::vector<std::u16string> items;
    for (int i = 0; i < list->GetCount(); ++i) {
      CString text;
      list->GetText(i, text);
      items.push_back(text.str());
    }
    return items;
  }
  void Choose(int first, int last, int id, const std::vector<int>& others = {}) {
    CheckRadio(page_, first, last, id);
    for (int other : others) CheckButton(page_, other, other == id);
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(page_.GetDlgItem(id)));
  }

  CWnd parent_;
  COPCUAServerDlg page_;
  std::vector<std::u16string> boxes;
  MessageBoxHandler previous_;
};

// Blanks pasted around the URI are no part of it.
TEST_F(OpcUaPage, DiscoveryListsTheEndpointsWithTheTypedHost) {
  for (const char16_t* around : {u"", u"  ", u"\t\r\n", u"\u00A0"}) {
    SCOPED_TRACE(text::Utf16ToUtf8(around));
    boxes.clear();
    SetItemText(page_, IDC_HOST, around + Typed() + around);
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(IDC_REFRESH), BN_CLICKED), 0);
    EXPECT_TRUE(boxes.empty());
    std::vector<std::u16string> listed = Listed();
    ASSERT_EQ(listed.size(), page_.Endpoints().size());
    ASSERT_GE(listed.size(), 3u) << "None, Sign and SignAndEncrypt";
    std::u16string expected = Typed() + u"/UA/QiroTest";
    for (const std::u16string& url : listed) EXPECT_EQ(url, expected);
    EXPECT_EQ(static_cast<CListBox*>(page_.GetDlgItem(1112))->GetCurSel(), 0);

    // The second entry is saved with the typed host.
    static_cast<CListBox*>(page_.GetDlgItem(1112))->SetCurSel(1);
    page_.UpdateData(TRUE);
    EXPECT_EQ(page_.m_params.ServerUrl(), expected);
  }
}

TEST_F(OpcUaPage, AClosedPortWarnsAndLeavesNothingToSave) {
  std::u16string typed = text::Utf8ToUtf16("opc.tcp://127.0.0.1:" + std::to_string(opcua::test::freeLocalPort()));
  SetItemText(page_, IDC_HOST, typed);
  page_.OnBnClickedDiscover();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером " + typed + u".");
  EXPECT_TRUE(Listed().empty());
  page_.UpdateData(TRUE);
  EXPECT_TRUE(page_.m_params == OPCServerParams{});
}

TEST_F(OpcUaPage, SaveRulesOfTheAuthenticationAndEncryption) {
  SetItemText(page_, IDC_HOST, Typed());
  page_.OnBnClickedDiscover();
  ASSERT_FALSE(Listed().empty());
  SetItemText(page_, IDC_USER, u"оператор");
  SetItemText(page_, IDC_PASSWORD, u"s3cret");
  SetItemText(page_, IDC_AUTH_KEY_PATH, u"/pki/client.key");
  SetItemText(page_, 1019, u"/pki/client.der");
  SetItemText(page_, 1020, u"/pki/client.pem");
  const std::vector<int> auth = {1080, 1081, 1004};
  struct Case {
    const char* name;
    int authMode, encryptMode;
    int32_t authentication, authenticationCert, encrypt;
    const char16_t *userName, *password, *certificate, *privateKey;
  };
  const Case cases[] = {
      {"anonymous, no encryption", 1080, 1082, 0, 0, 0, u"", u"", u"", u""},
      {"user and password", 1081, 1082, 1, 0, 0, u"оператор", u"s3cret", u"", u""},
      {"certificate keeps Authentication 0", 1004, 1082, 0, 1, 0, u"оператор", u"/pki/client.key", u"", u""},
      {"encryption", 1080, 1006, 0, 0, 1, u"", u"", u"/pki/client.der", u"/pki/client.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_.m_params = OPCServerParams{};
    Choose(1080, 1081, c.authMode, auth);
    Choose(1082, 1082, c.encryptMode, {1082, 1006});
    page_.UpdateData(TRUE);
    EXPECT_EQ(page_.m_params.Authentication, c.authentication);
    EXPECT_EQ(page_.m_params.AuthenticationCert, c.authenticationCert);
    EXPECT_EQ(page_.m_params.Encrypt, c.encrypt);
    EXPECT_EQ(page_.m_params.UserName, c.userName);
    EXPECT_EQ(page_.m_params.Password, c.password);
    EXPECT_EQ(page_.m_params.Certificate, c.certificate);
    EXPECT_EQ(page_.m_params.PrivateKey, c.privateKey);
    // The password edit is shown (masked) only for a user name; the key path
    // has its own edit and never holds the password.
    EXPECT_EQ((page_.GetDlgItem(IDC_PASSWORD)->GetStyle() & WS_VISIBLE) != 0, c.authMode == 1081);
    EXPECT_NE(page_.GetDlgItem(IDC_PASSWORD)->GetStyle() & ES_PASSWORD, 0u);
    EXPECT_EQ((page_.GetDlgItem(IDC_AUTH_KEY_PATH)->GetStyle() & WS_VISIBLE) != 0, c.authMode == 1004);
    EXPECT_EQ(ItemText(page_, IDC_AUTH_KEY_PATH), u"/pki/client.key");
    EXPECT_EQ(ItemText(page_, 1049), c.authMode == 1004 ? u"Сертификат" : u"Пользователь");
  }
}

// A server whose endpoint without security takes the password only in clear
// text: the page warns when user name and password without credential
// encryption are chosen, and the node browser's box says why it could not
// connect (the password is never sent).
class UnencryptedPasswordServer : public testing::UaServerFixture<UnencryptedPasswordServer> {
 protected:
  static void SetUpTestSuite() { StartServer({"--allow-unsecure-password", "--user", "opc:s3cret"}); }
  static std::u16string Why(UINT id) { return LoadStringText(nullptr, id).str(); }
};

TEST_F(UnencryptedPasswordServer, ThePageWarnsWhenTheCombinationIsChosen) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"Dialog", u"", 0, RECT{0, 0, 600, 500}, nullptr, 0));
  COPCUAServerDlg page;
  ASSERT_TRUE(page.Create(IDD_OPCUA_SERVER, &parent));
  auto choose = [&](int first, int last, int id, int other) {
    CheckRadio(page, first, last, id);
    CheckButton(page, other, other == id);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(page.GetDlgItem(id)));
  };
  choose(1080, 1081, 1081, 1004);  // before discovery nothing is known
  EXPECT_TRUE(boxes.empty());
  SetItemText(page, IDC_HOST, Url());
  page.OnBnClickedDiscover();
  ASSERT_FALSE(page.Endpoints().empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Why(IDS_PASSWORD_WOULD_NOT_BE_SENT));
  choose(1080, 1081, 1081, 1004);  // still the same choice: said once
  EXPECT_EQ(boxes.size(), 1u);
  choose(1082, 1082, 1006, 1006);  // credential encryption: fine
  EXPECT_EQ(boxes.size(), 1u);
  choose(1082, 1082, 1082, 1006);  // and back
  EXPECT_EQ(boxes.size(), 2u);
  choose(1080, 1081, 1080, 1004);  // anonymous
  EXPECT_EQ(boxes.size(), 2u);
  page.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(UnencryptedPasswordServer, TheBrowserSaysWhyItDidNotConnect) {
  COPCUAServerTagsDlg dlg;
  dlg.m_strServerUrl = Url();
  dlg.m_nAuthentication = 1;
  dlg.m_strUserName = u"opc";
  dlg.m_strPassword = u"s3cret";
  ASSERT_TRUE(dlg.Create(IDD_OPCUA_SERVER_TAGS));
  EXPECT_EQ(dlg.GetResult(), IDCANCEL);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером " + Url() + u".\n" + Why(IDS_PASSWORD_NOT_SENT));
  // Anonymous it connects: only the password was held back.
  COPCUAServerTagsDlg anonymous;
  anonymous.m_strServerUrl = Url();
  ASSERT_TRUE(anonymous.Create(IDD_OPCUA_SERVER_TAGS));
  EXPECT_EQ(anonymous.GetResult(), 0);
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace qiro::admin
