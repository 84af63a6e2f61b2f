// The add-server dialog and its OPC DA page without a display, against the
// simulated OPC DA servers through the bridge library loaded as the program
// loads it: the result per tab, the server list, the save rules and the
// library's life with the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/OpcDaServerDlg.h"
#include "admin/servers/OpcServerAddDlg.h"
#include "admin/servers/TrimmedUrl.h"
#include "admin/servers/OpcUaServerDlg.h"
#include "admin/servers/RestServerDlg.h"
#include "admin/servers/ServerResources.h"
#include "platform/com/Activation.h"
#include "platform/mfc/App.h"
#include "platform/mfc/MessageMap.h"
#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// Three servers on this machine, registered out of alphabetical order.
constexpr const char* kThreeServers = R"({
  "spaces": {"tree": {"organisation": "hierarchical", "items": [{"name": "A", "type": "r8", "value": 1.5}]}},
  "servers": [
    {"progId": "Zeta.SimDA.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0B01}", "space": "tree"},
    {"progId": "alpha.SimDA.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0B02}", "space": "tree"},
    {"progId": "Mid.SimDA.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0B03}", "space": "tree"}
  ]
})";

// Stands in for the administrator's main frame: the fixture makes it the application's main
// window, and it keeps the text of the WM_LOGLINE messages it receives, so tests can look up what
// the pages logged. Lines pile up over a test, so one that wants only the lines of a later step
// clears them first.
class LogWindow : public CWnd {
 public:
  std::vector<std::u16string> lines;
  // The message parameter is a pointer to zero-terminated UTF-16 text. It is copied here, so the
  // kept line does not depend on the sender's buffer.
  LRESULT OnLogLine(WPARAM, LPARAM line) {
    lines.emplace_back(reinterpret_cast<const char16_t*>(line));
    return 0;
  }
  // Finds the part anywhere in a kept line, which lets tests leave out the time of day.
  bool Logged(std::u16string_view part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; });
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LogWindow, CWnd)
  ON_MESSAGE(WM_LOGLINE, &LogWindow::OnLogLine)
END_MESSAGE_MAP()

class ServerPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exactly S_OK is wanted: S_FALSE would mean that COM was already initialised on this thread,
    // for example by a test that did not balance its call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A fixed date makes the stamp in the log lines predictable; a test below looks for
    // 2026-01-01.
    win32::test::UseVirtualClock(2026, 1, 1);
    // The servers have to be registered before a dialog is created, since opening one already
    // enumerates them.
    sim().Load(opcdasim::ParseSimConfig(kThreeServers));
    RegisterServerDialogResources();
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 1, 1}, nullptr, 0));
    app.m_pMainWnd = &frame;
  }
  // The order matters. The library is unbound first, then messages still queued are dispatched so
  // that work waiting in them can finish. Only then is the count of live objects compared with
  // zero, and only after that are the simulator unloaded and COM closed.
  void TearDown() override {
    UnbindOPCDALibrary();
    app.m_pMainWnd = nullptr;
    win32::MSG msg{};
    while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
    EXPECT_EQ(sim().LiveObjects(), 0);
    sim().Unload();
    win32::test::UseRealClock();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
  // Counts from the simulator's own call record, so it shows real enumerations and not just a
  // refilled list. The count runs on until ClearCalls().
  static size_t Enumerations() { return sim().Calls("EnumClassesOfCategories").size(); }

  CWinApp app{u"QiroOPCAdmin"};
  LogWindow frame;
};

constexpr char16_t kBuiltInServiceUrl[] = u"https://telemetry.qirogis.ru/api";

// Gives the entries in the order shown, so callers can check sorting too. The cast is unchecked:
// the id must belong to a combo box of that page.
std::vector<std::u16string> ComboItems(CWnd& page, int id) {
  auto* combo = static_cast<CComboBox*>(page.GetDlgItem(id));
  std::vector<std::u16string> items;
  for (int i = 0; i < combo->GetCount(); ++i) {
    CString text;
    combo->GetLBText(i, text);
    items.push_back(text.str());
  }
  return items;
}

TEST_F(ServerPages, OpeningListsTheServersOfThisMachineSorted) {
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  COPCDAServerDlg& da = *dlg.m_pDAPage;
  // Registered as Zeta, alpha, Mid and shown as alpha, Mid, Zeta, so the sort ignores case; by
  // character code the lower-case alpha would come last.
  EXPECT_EQ(ComboItems(da, IDC_SERVER_LIST),
            (std::vector<std::u16string>{u"alpha.SimDA.1", u"Mid.SimDA.1", u"Zeta.SimDA.1"}));
  EXPECT_EQ(ItemText(da, IDC_SERVER_LIST), u"alpha.SimDA.1");
  EXPECT_EQ(Enumerations(), 1u);
  EXPECT_EQ(OpcDaBindingState(), kOpcDaBound);
  EXPECT_TRUE(frame.Logged(u"[OPC DA] 2026-01-01 "));
  EXPECT_TRUE(frame.Logged(u" Find OPCDA-server: Mid.SimDA.1"));

  // The host record went after the listing: pressing again enumerates again.
  da.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(IDC_REFRESH), BN_CLICKED), 0);
  EXPECT_EQ(Enumerations(), 2u);
  EXPECT_EQ(ComboItems(da, IDC_SERVER_LIST).size(), 3u) << "the list is filled anew, not appended to";

  // Closing the dialog unloads the library; opening it again loads it again.
  dlg.DestroyWindow();
  // The binding state goes back to not tried, not to failed, which is what lets the next dialog
  // load the library again.
  EXPECT_EQ(OpcDaBindingState(), kOpcDaNotTried);
  // Without this the Mid.SimDA.1 line of the first opening would satisfy the check at the end.
  frame.lines.clear();
  COPCServerAddDlg again;
  ASSERT_TRUE(again.Create(IDD_OPC_SERVER_ADD));
  EXPECT_EQ(OpcDaBindingState(), kOpcDaBound);
  EXPECT_TRUE(frame.Logged(u" Find OPCDA-server: Mid.SimDA.1"));
}

TEST_F(ServerPages, TheRefreshUsesTheHostAndAccountTheRadiosChoose) {
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  COPCDAServerDlg& da = *dlg.m_pDAPage;
  SetItemText(da, IDC_HOST, u"");
  SetItemText(da, IDC_USER, u"opc");
  SetItemText(da, IDC_DOMAIN, u"PLANT");
  SetItemText(da, IDC_PASSWORD, u"s3cret");

  // Anonymous: the typed account is not used.
  sim().ClearCalls();
  da.OnBnClickedRefresh();
  std::vector<opcdasim::CallRecord> enums = sim().Calls("EnumClassesOfCategories");
  ASSERT_EQ(enums.size(), 1u);
  // An account was typed, but with the anonymous radio chosen no identity may show up in the
  // security settings recorded with the call.
  EXPECT_EQ(enums[0].blanket.find("identity"), std::string::npos) << enums[0].blanket;

  // Remote with an empty host name: enumerated with an empty machine name.
  CheckRadio(da, IDC_LOCAL, IDC_REMOTE, IDC_REMOTE);
  // The arguments are first id, last id and the one to check. The authorised radio opens its group
  // and the anonymous one closes it, so the range is written in that order.
  CheckRadio(da, IDC_AUTHORISED, IDC_ANONYMOUS, IDC_AUTHORISED);
  frame.lines.clear();
  da.OnBnClickedRefresh();
  // The two blanks after "host:" are the place of the empty host name.
  EXPECT_TRUE(frame.Logged(u" Processing connect to remote host:  domain: PLANT user: opc")) << "remote, no host";
  // The password was part of this request, so each line logged since the clear is searched for it.
  for (const std::u16string& line : frame.lines) EXPECT_EQ(line.find(u"s3cret"), std::u16string::npos);
}

TEST_F(ServerPages, EnableRulesFollowTheRadios) {
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  COPCDAServerDlg& da = *dlg.m_pDAPage;
  auto enabled = [&](int id) { return da.GetDlgItem(id)->IsWindowEnabled() != FALSE; };
  // The enabled states are brought up to date by the idle message, not by the radio click itself,
  // so it is sent before each round of checks. This first round covers the state after opening:
  // local, anonymous, server from the list.
  dlg.SendMessage(WM_KICKIDLE);
  EXPECT_FALSE(enabled(IDC_HOST));
  EXPECT_FALSE(enabled(IDC_USER));
  EXPECT_FALSE(enabled(IDC_PASSWORD));
  EXPECT_FALSE(enabled(IDC_DOMAIN));
  EXPECT_TRUE(enabled(IDC_SERVER_LIST));
  EXPECT_TRUE(enabled(IDC_REFRESH));
  EXPECT_FALSE(enabled(IDC_PROGID));
  // All three groups are switched together and one idle message applies the result. The refresh
  // button goes with the server list, so it is disabled for a typed ProgID even though the host is
  // remote.
  CheckRadio(da, IDC_LOCAL, IDC_REMOTE, IDC_REMOTE);
  CheckRadio(da, IDC_AUTHORISED, IDC_ANONYMOUS, IDC_AUTHORISED);
  CheckRadio(da, IDC_FROM_LIST, IDC_TYPED_PROGID, IDC_TYPED_PROGID);
  dlg.SendMessage(WM_KICKIDLE);
  EXPECT_TRUE(enabled(IDC_HOST));
  EXPECT_TRUE(enabled(IDC_USER));
  EXPECT_TRUE(enabled(IDC_PASSWORD));
  EXPECT_TRUE(enabled(IDC_DOMAIN));
  EXPECT_FALSE(enabled(IDC_SERVER_LIST));
  EXPECT_FALSE(enabled(IDC_REFRESH));
  EXPECT_TRUE(enabled(IDC_PROGID));
}

TEST_F(ServerPages, DaPageSaveRules) {
  struct Case {
    const char* name;
    int host, account, server, source;
    OPCServerParams expected;
  };
  OPCServerParams anonymousLocal;
  // The host is kept although the local radio is chosen, whereas the typed user, domain and
  // password are expected to stay out of an anonymous result.
  anonymousLocal.Host = u"plc-7";
  anonymousLocal.ProgID = u"alpha.SimDA.1";
  OPCServerParams remoteAccountTyped;
  remoteAccountTyped.Remote = 1;
  remoteAccountTyped.Host = u"plc-7";
  remoteAccountTyped.Authentication = 1;
  remoteAccountTyped.UserName = u"opc";
  remoteAccountTyped.Domain = u"PLANT";
  remoteAccountTyped.Password = u"s3cret";
  remoteAccountTyped.ProgID = u"Vendor.Typed.2";
  // This is the index chosen in the data source list: entry 1 is stored as 1, and the first case
  // leaves it at the default for entry 0.
  remoteAccountTyped.OPCDADEVICE = 1;
  const Case cases[] = {
      {"anonymous stores no account", IDC_LOCAL, IDC_ANONYMOUS, IDC_FROM_LIST, 0, anonymousLocal},
      {"account, typed ProgID, device", IDC_REMOTE, IDC_AUTHORISED, IDC_TYPED_PROGID, 1, remoteAccountTyped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COPCServerAddDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
    COPCDAServerDlg& da = *dlg.m_pDAPage;
    // Each case types the same texts into all the edits, so the difference between the results
    // comes from the radios and the data source alone.
    SetItemText(da, IDC_HOST, u"plc-7");
    SetItemText(da, IDC_USER, u"opc");
    SetItemText(da, IDC_DOMAIN, u"PLANT");
    SetItemText(da, IDC_PASSWORD, u"s3cret");
    SetItemText(da, IDC_PROGID, u"Vendor.Typed.2");
    CheckRadio(da, IDC_LOCAL, IDC_REMOTE, c.host);
    CheckRadio(da, IDC_AUTHORISED, IDC_ANONYMOUS, c.account);
    CheckRadio(da, IDC_FROM_LIST, IDC_TYPED_PROGID, c.server);
    // CB_SETCURSEL sends the parent no selection notice, so the page has to read the list when it
    // saves.
    da.GetDlgItem(IDC_DATA_SOURCE)->SendMessage(CB_SETCURSEL, WPARAM(c.source));
    dlg.OnOK();
    EXPECT_EQ(dlg.GetResult(), IDOK);
    EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcDa);
    EXPECT_TRUE(dlg.m_result == c.expected);
    // The comparison above says only that something differs; these two lines print the values of
    // the fields most likely to tell which.
    EXPECT_EQ(dlg.m_result.UserName, c.expected.UserName);
    EXPECT_EQ(dlg.m_result.ProgID, c.expected.ProgID);
  }
}

TEST_F(ServerPages, OkReturnsTheSelectedTabsKindAndValues) {
  struct Case {
    const char* name;
    std::vector<int> tabs;  // clicked in this order
    bool ok;
    int kind;
    bool daValues;
  };
  // Tab index and kind share one numbering: 0 is OPC DA, 1 OPC UA and 2 REST. The cancel case
  // still expects the kind of the last tab, because only the values are withheld.
  const Case cases[] = {
      {"no tab change", {}, true, kServerKindOpcDa, true},
      {"to OPC UA and back", {1, 0}, true, kServerKindOpcDa, true},
      {"OPC UA selected", {1}, true, kServerKindOpcUa, false},
      {"OPC WEB selected", {2}, true, kServerKindRest, false},
      {"cancel", {1}, false, kServerKindOpcUa, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COPCServerAddDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
    COPCDAServerDlg& da = *dlg.m_pDAPage;
    CheckRadio(da, IDC_FROM_LIST, IDC_TYPED_PROGID, IDC_TYPED_PROGID);
    SetItemText(da, IDC_PROGID, u"Vendor.Typed.2");
    auto* tabs = static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS));
    for (int tab : c.tabs) tabs->UserSelectTab(tab);
    COPCServerPage* pages[] = {dlg.m_pDAPage, dlg.m_pUAPage, dlg.m_pRESTPage};
    // The style bit is read because IsWindowVisible also depends on the parent windows. Exactly
    // the page whose index equals the kind may have it set.
    for (int k = 0; k < 3; ++k) EXPECT_EQ((pages[k]->GetStyle() & WS_VISIBLE) != 0, k == c.kind) << k;
    EXPECT_EQ(ItemText(da, IDC_PROGID), u"Vendor.Typed.2") << "switching tabs keeps what was typed";
    if (c.ok) {
      dlg.OnOK();
    } else {
      dlg.OnCancel();
    }
    EXPECT_EQ(dlg.GetResult(), c.ok ? IDOK : IDCANCEL);
    EXPECT_EQ(dlg.m_nSelectedKind, c.kind);
    // One field serves several kinds: for OPC DA it holds the typed ProgID, for REST the service
    // URL. For OPC UA it is empty here, and so it is after a cancel.
    const char16_t* progId = c.daValues ? u"Vendor.Typed.2" : c.kind == kServerKindRest ? kBuiltInServiceUrl : u"";
    EXPECT_EQ(dlg.m_result.ProgID, progId);
    if (!c.ok) {
      // A cancelled dialog must hand back default parameters, even though a ProgID was typed on
      // the first page.
      EXPECT_TRUE(dlg.m_result == OPCServerParams{});
    }
  }
}

// A profile of its own: the registry store lives under a temporary root.
class ScopedProfileRoot {
 public:
  ScopedProfileRoot() {
    char pattern[] = "/tmp/qiro-servers-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("QIRO_ROOT", folder_.c_str(), 1);
  }
  // Unsets the variable before deleting the folder, so later profile access does not go to a root
  // that no longer exists.
  ~ScopedProfileRoot() {
    unsetenv("QIRO_ROOT");
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
};

TEST_F(ServerPages, RestPageShowsTheConfiguredServiceAndSavesItsAccount) {
  struct Case {
    const char* name;
    const char16_t* endpointSetting;  // nullptr: none
    const char16_t* shownUrl;
  };
  const Case cases[] = {
      {"built-in endpoint", nullptr, kBuiltInServiceUrl},
      {"endpoint of the settings", u"https://127.0.0.1:8443/", u"https://127.0.0.1:8443/api"},
      {"unusable setting shown as it is", u"http://evil.example/", u"http://evil.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the dialog, so it is destroyed after it and the profile folder outlives the
    // pages. Each case gets an empty profile, so the first one finds no endpoint setting.
    ScopedProfileRoot root;
    if (c.endpointSetting) {
      ASSERT_TRUE(app.WriteProfileString(u"REST", u"Endpoint", c.endpointSetting));
    }
    COPCServerAddDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
    ASSERT_NE(dlg.m_pRESTPage, nullptr);
    COPCRESTServerDlg& rest = *dlg.m_pRESTPage;
    EXPECT_EQ(ComboItems(rest, IDC_SERVER_LIST), std::vector<std::u16string>{kRestServiceName});
    EXPECT_EQ(ItemText(rest, IDC_HOST), c.shownUrl);
    // The address comes from the settings, so the edit shows it but takes no typing.
    EXPECT_NE(rest.GetDlgItem(IDC_HOST)->GetStyle() & ES_READONLY, 0u);
    EXPECT_NE(rest.GetDlgItem(IDC_PASSWORD)->GetStyle() & ES_PASSWORD, 0u);
    EXPECT_TRUE(IsChecked(rest, IDC_AUTHORISED));
    EXPECT_FALSE(rest.GetDlgItem(IDC_ANONYMOUS)->IsWindowEnabled());

    SetItemText(rest, IDC_USER, u"оператор");
    SetItemText(rest, IDC_PASSWORD, u"p&ss #1");
    // OK returns the values of the selected tab, so without this step the OPC DA page would be
    // saved, although the account was typed on the REST page.
    static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS))->UserSelectTab(kServerKindRest);
    dlg.OnOK();
    OPCServerParams expected;
    // ServerUrl() gives an assignable reference, so the expected value is built through the same
    // accessor that the result is read by.
    expected.ServerUrl() = c.shownUrl;
    expected.Authentication = 1;
    expected.UserName = u"оператор";
    expected.Password = u"p&ss #1";
    expected.RESTAPI = kRestServiceName;
    EXPECT_EQ(dlg.m_nSelectedKind, kServerKindRest);
    EXPECT_EQ(dlg.m_result.UserName, expected.UserName);
    EXPECT_EQ(dlg.m_result.Password, expected.Password);
    EXPECT_EQ(dlg.m_result.RESTAPI, expected.RESTAPI);
    EXPECT_EQ(dlg.m_result.ServerUrl(), expected.ServerUrl());
    EXPECT_TRUE(dlg.m_result == expected);
  }
}

// Blanks around the REST tab's URL do not reach the add-server dialog's result.
TEST_F(ServerPages, RestUrlIsKeptWithoutTheBlanksAroundIt) {
  for (const char16_t* around : {u" ", u"\t\r\n", u"\u00A0\uFEFF"}) {
    COPCServerAddDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
    // Setting the text from code works although the edit is read-only, since that style stops only
    // the user's typing. The third set of blanks is a no-break space and a byte order mark, which
    // a trim for ASCII blanks would leave in place.
    SetItemText(*dlg.m_pRESTPage, IDC_HOST, around + std::u16string(kBuiltInServiceUrl) + around);
    static_cast<CTabCtrl*>(dlg.GetDlgItem(IDC_SERVER_TABS))->UserSelectTab(kServerKindRest);
    dlg.OnOK();
    EXPECT_EQ(dlg.m_result.ServerUrl(), kBuiltInServiceUrl) << text::Utf16ToUtf8(around);
  }
}

TEST(TrimmedUrl, DropsTheBlanksAroundAUrlOnly) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"opc.tcp://127.0.0.1:4840/UA", u"opc.tcp://127.0.0.1:4840/UA"},
      {u"  opc.tcp://127.0.0.1:4840/UA  ", u"opc.tcp://127.0.0.1:4840/UA"},
      {u"\topc.tcp://h:1\r\n", u"opc.tcp://h:1"},
      {u"\u00A0\uFEFFhttps://h/api\u00A0", u"https://h/api"},
      {u"\v\fhttps://h/a b\f", u"https://h/a b"},  // blanks inside stay
      {u" \t\u00A0", u""},
      {u"", u""},
  };
  // Tabs, line ends, vertical tab, form feed, no-break space and byte order mark are dropped at
  // both ends, while the blank in "a b" stays. Text made of blanks alone becomes empty.
  for (const auto& [typed, trimmed] : cases) EXPECT_EQ(TrimmedUrl(typed), trimmed) << text::Utf16ToUtf8(typed);
}

TEST_F(ServerPages, RestPagePasswordFollowsTheAuthorisationRadio) {
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  COPCRESTServerDlg& rest = *dlg.m_pRESTPage;
  auto enabled = [&](int id) { return rest.GetDlgItem(id)->IsWindowEnabled() != FALSE; };
  dlg.SendMessage(WM_KICKIDLE);
  EXPECT_TRUE(enabled(IDC_USER));
  EXPECT_TRUE(enabled(IDC_PASSWORD));
  // The radio alone does not change the password edit; the idle message after it applies the rule.
  CheckRadio(rest, IDC_AUTHORISED, IDC_ANONYMOUS, IDC_ANONYMOUS);
  dlg.SendMessage(WM_KICKIDLE);
  EXPECT_TRUE(enabled(IDC_USER)) << "the user edit has no rule";
  EXPECT_FALSE(enabled(IDC_PASSWORD));
}

}  // namespace
}  // namespace qiro::admin
