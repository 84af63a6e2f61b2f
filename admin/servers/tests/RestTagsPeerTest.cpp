// The REST tag browser against rest-sim over real TLS, with the endpoint and
// the test CA taken from the administrator's profile: the tree it builds,
// check boxes and the checked readings, and the ways it gives up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "admin/servers/tests/LogLineFrame.h"
#include "admin/res/AdminResources.h"
#include "admin/servers/RestServerTagsDlg.h"
#include "admin/servers/RestSettings.h"
#include "admin/servers/ServerResources.h"
#include "platform/mfc/App.h"
#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Modal.h"
#include "standins/rest-sim/RestSim.h"
#include "standins/rest-sim/TestPki.h"

namespace qiro::admin {
namespace {

using namespace mfc;
using restsim::Route;

// Runs the REST tag dialog against a simulated HTTPS service in the same process. The fixture
// starts the simulator with a freshly made certificate and writes its address and CA file to a
// temporary profile, which is where the dialog finds its endpoint. Open() fills in the account and
// creates the dialog; by the time it returns, the loading has finished or been given up. Tests
// then read the dialog's result, its tree, the simulator's request list and the message box texts
// collected in boxes.
class RestTagsPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-rest-tags-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    folder_ = mkdtemp(pattern);
    // The root is redirected before the first profile write below, so the settings land in the
    // temporary folder and not in the user's own profile.
    setenv("QIRO_ROOT", (folder_ / "root").c_str(), 1);
    restsim::TestPki pki = restsim::MakeTestPki(folder_ / "pki");
    sim_ = std::make_unique<restsim::RestSim>(pki.serverCert, pki.serverKey);
    sim_->Start();
    // The port is known only from the running simulator, so the endpoint is put together after
    // Start().
    std::u16string endpoint = u"https://127.0.0.1:" + Wide(std::to_string(sim_->port())) + u"/";
    ASSERT_TRUE(app.WriteProfileString(u"REST", u"Endpoint", endpoint.c_str()));
    // The certificate was made for this run, so the client needs its CA from the profile to accept
    // the TLS connection.
    ASSERT_TRUE(app.WriteProfileString(u"REST", u"CAFile", Wide(pki.caCert.string()).c_str()));
    RegisterAdminResources();
    RegisterServerDialogResources();
    // Answering IDOK at once keeps a message box from waiting for a user, and the stored text lets
    // a test check what would have been shown.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so the previous one is put back before the fixture goes
    // away.
    SetMessageBoxHandler(previous_);
    sim_.reset();
    unsetenv("QIRO_ROOT");
    std::filesystem::remove_all(folder_);
  }
  // Widens byte by byte, which is right for ASCII only; a UTF-8 letter of two bytes would become
  // two wrong characters.
  static std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

  // The default URL is evaluated at each call, so it follows the profile as it stands then. A
  // failed assertion here leaves only this function, not the calling test. Create() is expected to
  // succeed even when the dialog gives up, so callers look at GetResult() to tell the two apart.
  void Open(COPCRESTServerTagsDlg& dlg, std::u16string serverUrl = ConfiguredRestServiceUrl()) {
    dlg.m_strServerUrl = serverUrl.c_str();
    dlg.m_nAuthentication = 1;
    dlg.m_strUserName = u"оператор";
    // The space, & and # have meanings of their own in URLs and form data, and the user name is
    // not ASCII, so the login must carry both through encoding.
    dlg.m_strPassword = u"p&ss #1";
    ASSERT_TRUE(dlg.Create(IDD_REST_SERVER_TAGS));
  }
  // The tree as indented lines.
  static std::vector<std::u16string> Lines(CTreeCtrl& tree, HTREEITEM parent = TVI_ROOT, std::u16string indent = u"") {
    // Depth first: an item's line comes before those of its children, which are indented by two
    // more blanks, so the vector shows both order and nesting.
    std::vector<std::u16string> lines;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
      lines.push_back(indent + std::u16string(tree.GetItemText(item).view()));
      for (std::u16string& line : Lines(tree, item, indent + u"  ")) lines.push_back(std::move(line));
    }
    return lines;
  }
  // The path starts below the root item, which is the service URL, so an empty path gives the root
  // itself. Among siblings of the same name the first is taken, and a missing step gives nullptr.
  static HTREEITEM Find(CTreeCtrl& tree, std::initializer_list<const char16_t*> path) {
    HTREEITEM item = tree.GetRootItem();
    for (const char16_t* name : path) {
      HTREEITEM child = tree.GetChildItem(item);
      while (child && tree.GetItemText(child) != name) child = tree.GetNextSiblingItem(child);
      if (!child) return nullptr;
      item = child;
    }
    return item;
  }

  CWinApp app{u"QiroOPCAdmin"};
  std::filesystem::path folder_;
  std::unique_ptr<restsim::RestSim> sim_;
  std::vector<std::u16string> boxes;
  MessageBoxHandler previous_;
};

TEST_F(RestTagsPeer, BrowsesTheServiceAndReturnsTheCheckedReadings) {
  COPCRESTServerTagsDlg dlg;
  Open(dlg);
  EXPECT_EQ(dlg.GetResult(), 0) << "still open";
  EXPECT_TRUE(boxes.empty());
  CTreeCtrl& tree = dlg.Tree();
  const std::u16string url = ConfiguredRestServiceUrl();
  EXPECT_EQ(Lines(tree),
            (std::vector<std::u16string>{url, u"  Котельная №1", u"    Подача", u"      Температура(T) °C",
                                         u"      Давление(P) МПа", u"      Расход(Q) м³/ч", u"    Обратка",
                                         u"      Температура(T) °C", u"      Давление(P) МПа", u"  Насосная станция",
                                         u"    Вход", u"      Давление(P) МПа", u"      Расход(Q) м³/ч"}))
      << "the object without places is gone";
  // A complete load takes four requests; GivesUpCancelled shows that login comes first and the
  // reading types second.
  ASSERT_EQ(sim_->Requests().size(), 4u);

  // A place's box checks its readings, its object and the root.
  tree.UserClick(Find(tree, {u"Котельная №1", u"Обратка"}), true);
  // Draining the queue lets work posted by the click run before the boxes are read.
  PumpQueuedMessages();
  EXPECT_EQ(tree.GetCheck(tree.GetRootItem()), TRUE);
  EXPECT_EQ(tree.GetCheck(Find(tree, {u"Котельная №1"})), TRUE);
  EXPECT_EQ(tree.GetCheck(Find(tree, {u"Насосная станция"})), FALSE);
  tree.UserClick(Find(tree, {u"Насосная станция", u"Вход", u"Расход(Q) м³/ч"}), true);
  PumpQueuedMessages();
  dlg.OnOK();
  EXPECT_EQ(dlg.GetResult(), IDOK);
  // Only readings become rows: the two under the checked place and the one checked singly, in tree
  // order. The checked object, place and root add none of their own.
  ASSERT_EQ(dlg.m_result.size(), 3u);
  // The tree text joins three of these fields: Температура, T and °C are shown as "Температура(T)
  // °C". Folder holds object and place, each followed by a backslash, without the root URL.
  const RestTagChoice expected[] = {
      {1, 102, u"Температура", u"T", u"°C", u"Котельная №1\\Обратка\\"},
      {2, 102, u"Давление", u"P", u"МПа", u"Котельная №1\\Обратка\\"},
      {3, 201, u"Расход", u"Q", u"м³/ч", u"Насосная станция\\Вход\\"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RestTagChoice& row = dlg.m_result[i];
    EXPECT_EQ(row.TypeId, expected[i].TypeId);
    EXPECT_EQ(row.PlaceId, expected[i].PlaceId);
    EXPECT_EQ(row.Name, expected[i].Name);
    EXPECT_EQ(row.ShortName, expected[i].ShortName);
    EXPECT_EQ(row.Mes, expected[i].Mes);
    EXPECT_EQ(row.Folder, expected[i].Folder);
  }
}

// The server URL names the endpoint however it is spelled: scheme and host
// in any case, with or without its path, with blanks around it.
TEST_F(RestTagsPeer, ServerUrlSpelledAnotherWayReachesTheEndpoint) {
  const std::u16string port = Wide(std::to_string(sim_->port()));
  for (const std::u16string& url : {u"HTTPS://127.0.0.1:" + port + u"/api", u"https://127.0.0.1:" + port,
                                    u" https://127.0.0.1:" + port + u"/api\t\r\n"}) {
    SCOPED_TRACE(std::string(url.begin(), url.end()));
    // Clearing per spelling makes the count of four below belong to this dialog alone.
    sim_->ClearRequests();
    COPCRESTServerTagsDlg dlg;
    Open(dlg, url);
    EXPECT_EQ(dlg.GetResult(), 0) << "still open";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(sim_->Requests().size(), 4u);
    dlg.OnCancel();
  }
}

// A URL that names another port is refused before anything is sent, and the
// frame's log says why.
TEST_F(RestTagsPeer, RefusedServerUrlIsLogged) {
  testing::LogLineFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 100, 100}, nullptr, 0));
  // The dialog's log lines go to the application's main window, so the frame has to be in place
  // before Open(). It is taken out again before the frame is destroyed, so that no dangling
  // pointer stays in app.
  app.m_pMainWnd = &frame;
  const std::u16string endpoint = u"https://127.0.0.1:" + Wide(std::to_string(sim_->port())) + u"/";
  const std::u16string url = u"https://127.0.0.1:1/api";
  COPCRESTServerTagsDlg dlg;
  Open(dlg, url);
  app.m_pMainWnd = nullptr;
  EXPECT_EQ(dlg.GetResult(), IDCANCEL);
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(frame.lines,
            std::vector<std::u16string>{u"Адрес сервера " + url + u" указывает на другой порт, чем сервис " + endpoint +
                                        u": запрос не отправлен."});
  frame.DestroyWindow();
}

TEST_F(RestTagsPeer, GivesUpCancelled) {
  struct Case {
    const char* name;
    const char* loginBody;      // nullptr: the sample
    const char* readingTypes;   // nullptr: the sample
    const char16_t* serverUrl;  // nullptr: the configured one
    // Tells how far the dialog got: 0 is before login, 1 after login, 2 after the reading types.
    size_t requests;
    bool message;
  };
  // In the raw string \r\n is a JSON escape, so the line break appears only once the body is
  // parsed; the token is then refused and no second request follows. An empty list of reading
  // types closes the dialog without a message, unlike the other cases.
  const Case cases[] = {
      {"login refused", R"({"status":"denied"})", nullptr, nullptr, 1, true},
      {"token with a line break", R"({"status":"ok","token":"a\r\nX-Evil: 1"})", nullptr, nullptr, 1, true},
      {"server URL of another host: nothing sent", nullptr, nullptr, u"https://elsewhere.example/api", 0, true},
      {"no reading types", nullptr, "[]", nullptr, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    sim_->ClearRequests();
    // Both answers are set anew from the sample in each pass, so the replaced body of one case
    // does not carry over into the next.
    auto sample = restsim::SampleAnswers();
    restsim::Answer login = sample[Route::Login];
    if (c.loginBody) login.body = c.loginBody;
    sim_->SetAnswer(Route::Login, login);
    restsim::Answer types = sample[Route::ReadingTypes];
    if (c.readingTypes) types.body = c.readingTypes;
    sim_->SetAnswer(Route::ReadingTypes, types);

    COPCRESTServerTagsDlg dlg;
    // Kept in a variable because the expected message below must quote the URL that was passed in.
    std::u16string url = c.serverUrl ? std::u16string(c.serverUrl) : ConfiguredRestServiceUrl();
    Open(dlg, url);
    EXPECT_EQ(dlg.GetResult(), IDCANCEL);
    EXPECT_EQ(sim_->Requests().size(), c.requests);
    if (c.message) {
      EXPECT_EQ(boxes, std::vector<std::u16string>{u"Не удалось соединиться с сервером " + url + u"."});
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(dlg.m_result.empty());
  }
}

}  // namespace
}  // namespace qiro::admin
