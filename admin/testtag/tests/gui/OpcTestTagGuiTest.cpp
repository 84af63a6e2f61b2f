// The test-tag window on screen: an OPC UA tag of the node-opcua plant read
// by subscription, asynchronous and blocking reads, an OPC DA tag of the
// simulated servers by subscription and blocking reads, servers that are
// down, refuse, never answer, go away and come back, and a password held
// back. Screenshots are kept in the build's artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SilentServer.h"
#include "TestServer.h"
#include "admin/gisui/AdminLibraries.h"
#include "admin/res/AdminResources.h"
#include "admin/res/TestTagDialog.h"
#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/ServerPage.h"
#include "admin/servers/ServerResources.h"
#include "admin/testtag/OpcTestTag.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/Activation.h"
#include "platform/com/ComError.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"
#include "standins/opcda-sim/tests/Fixtures.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/event.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;

class TestTagGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    sim().UseRealTime(50);
    RegisterAdminResources();
    win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(
        CheckLibraryApi(gis::kUiLibraryFile, module, uiLibrary_.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
    TheAdminLibraries().uiRoot = uiLibrary_.Get();
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    TheAdminLibraries().uiRoot = nullptr;
    uiLibrary_.Reset();
    UnbindOPCDALibrary();
    testing::Pump(50);
    sim().UseManualClock();
    sim().Unload();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }

  ConfigNode* UaTag(const std::string& url, const char* identifier) {
    ConfigNode* server = document_->AddElement(u"OPCUAServer");
    server->AddElement(u"ConnectionParams")->AddAttributeText(u"ServerUrl", text::Utf8ToUtf16(url).c_str());
    ConfigNode* tag = server->AddElement(u"OPCUATag");
    tag->AddAttributeText(u"browseName", text::Utf8ToUtf16(identifier).c_str());
    tag->AddAttributeInt(u"namespaceIndex", 1);
    tag->AddAttributeInt(u"identifierType", 3);
    tag->AddAttributeText(u"identifierString", text::Utf8ToUtf16(std::string("Plant.") + identifier).c_str());
    tag->AddAttributeInt(u"RefreshRate", 200);
    return tag;
  }
  ConfigNode* DaTag(const char16_t* progId, const char16_t* item, int32_t mode) {
    ConfigNode* server = document_->AddElement(u"OPCDAServer");
    server->AddElement(u"ConnectionParams")->AddAttributeText(u"ProgID", progId);
    ConfigNode* tag = server->AddElement(u"OPCDATag");
    tag->AddAttributeText(u"Name", item);
    tag->AddAttributeInt(u"SubscriptionType", mode);
    tag->AddAttributeInt(u"RefreshRate", 100);
    return tag;
  }

  static wxWindow* Show(COPCTestTag& dlg) {
    if (!dlg.Create(IDD_OPC_TEST_TAG)) return nullptr;
    wxWindow* window = WxWindowOf(&dlg);
    window->Centre();
    dlg.ShowWindow(SW_SHOW);
    testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000);
    return window;
  }
  // The reply grid's value cell of `row`; nothing while it has no such row.
  static std::optional<std::u16string> Reply(COPCTestTag& dlg, int row, int column = 1) {
    try {
      return dlg.ReplyGrid()->GetCellText(row, column);
    } catch (const com::ComError&) {
      return std::nullopt;
    }
  }
  // Waits for a value shown in the reply grid that differs from `before`.
  static std::optional<std::u16string> NextValue(COPCTestTag& dlg, const std::optional<std::u16string>& before) {
    std::optional<std::u16string> value;
    testing::PumpUntil(
        [&] {
          value = Reply(dlg, 0);
          return value && !value->empty() && value != before;
        },
        5000);
    return value;
  }
  static void ChooseMode(COPCTestTag& dlg, int mode) {
    auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(IDC_TEST_READ_MODE));
    combo->SetCurSel(mode);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST_READ_MODE, CBN_SELCHANGE), LPARAM(combo));
  }
  static bool Enabled(COPCTestTag& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }
  // A click on the button `id` as the toolkit delivers it: at a later turn
  // of the event loop.
  static void QueueClick(COPCTestTag& dlg, int id) {
    wxWindow* button = WxWindowOf(dlg.GetDlgItem(id));
    auto* click = new wxCommandEvent(wxEVT_BUTTON, button->GetId());
    click->SetEventObject(button);
    button->GetEventHandler()->QueueEvent(click);
  }
  // The longest time the event loop went without a turn while the probe
  // lives: a handler that blocks shows here.
  class LoopProbe : public wxTimer {
   public:
    LoopProbe() { Start(10); }
    std::chrono::milliseconds Longest() const {
      return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    void Notify() override {
      const auto now = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    }

   private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest_{};
  };

  // Where a kind's reply rows show the status and the time, and the status
  // of a server that went away and of a live value.
  struct StatusRows {
    int status;
    int time;
    std::u16string lost;
    std::u16string good;
  };
  static inline const StatusRows kUaRows{2, 3, u"0x80AE0000 (Bad) - соединение с сервером потеряно",
                                         u"0x00000000 (Good)"};
  static inline const StatusRows kDaRows{1, 2, u"8 - соединение с сервером потеряно", u"192"};

  // The running test shows a value when `stopServer` takes its server away:
  // the status row says the connection is lost, and the value and its time
  // stay as they were while the server is down.
  static void ExpectConnectionLost(COPCTestTag& dlg, const StatusRows& rows, const std::function<void()>& stopServer) {
    ASSERT_TRUE(NextValue(dlg, std::nullopt)) << "no value before the server went";
    stopServer();
    std::optional<std::u16string> status;
    testing::PumpUntil([&] { return (status = Reply(dlg, rows.status)) && status != rows.good; }, 10000);
    EXPECT_EQ(status, rows.lost);
    const std::optional<std::u16string> value = Reply(dlg, 0), time = Reply(dlg, rows.time);
    EXPECT_TRUE(value && !value->empty());
    testing::Pump(600);
    EXPECT_EQ(Reply(dlg, 0), value);
    EXPECT_EQ(Reply(dlg, rows.time), time);
    EXPECT_EQ(Reply(dlg, rows.status), rows.lost);
  }
  // `startServer` brings the lost server back: a fresh value with Good
  // status follows while the test runs, with no Start pressed.
  static void ExpectServerBack(COPCTestTag& dlg, const StatusRows& rows, const std::function<void()>& startServer) {
    startServer();
    testing::PumpUntil([&] { return Reply(dlg, rows.status) == rows.good; }, 10000);
    EXPECT_EQ(Reply(dlg, rows.status), rows.good) << "no fresh value";
    EXPECT_TRUE(Enabled(dlg, IDC_TEST_STOP));
  }

  // The simulated server's process dies: every object a client holds of it
  // fails from now on, and so does a new connection.
  static void KillDaServer() { ASSERT_TRUE(sim().SetDead(kDaProgId, true)); }
  // A new process of it starts: new connections work, what clients held of
  // the dead one stays dead.
  static void StartDaServerAgain() {
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    sim().UseRealTime(50);
  }
  static constexpr const char16_t* kDaProgId = u"Qiro.SimDA.Tree.1";

  ConfigNodePtr document_ = MakeConfigTree();
  com::ComPtr<IUiRoot> uiLibrary_;
  std::vector<std::u16string> boxes;
  MessageBoxHandler previous_;
};

TEST_F(TestTagGui, OpcUaTagBySubscriptionThenAsynchronousAndBlockingReads) {
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  COPCTestTag dlg(UaTag(server.url(), "Counter"));
  wxWindow* window = Show(dlg);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(dlg.ParameterGrid()->GetCellText(0, 1), text::Utf8ToUtf16(server.url()));
  EXPECT_EQ(dlg.ParameterGrid()->GetCellText(7, 1), u"Counter");
  EXPECT_EQ(ItemText(dlg, IDC_TEST_PERIOD), u"200");
  EXPECT_FALSE(Enabled(dlg, IDC_TEST_STOP));

  dlg.OnBnClickedStart();
  EXPECT_FALSE(Enabled(dlg, IDC_TEST_START));
  EXPECT_TRUE(Enabled(dlg, IDC_TEST_STOP));
  // Subscription: the counter's changes arrive one after another.
  std::optional<std::u16string> first = NextValue(dlg, std::nullopt);
  ASSERT_TRUE(first) << "no data change";
  ASSERT_TRUE(NextValue(dlg, first));
  EXPECT_EQ(Reply(dlg, 1), u"UInt32");
  EXPECT_EQ(Reply(dlg, 2), u"0x00000000 (Good)");
  EXPECT_EQ(Reply(dlg, 0, 0), u"Значение");
  EXPECT_EQ(Reply(dlg, 3, 0), u"Дата/время");
  testing::Pump(200);
  testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcua.png");

  // A blocking read at each tick, then asynchronous reads: the new mode
  // takes over at the next tick of the running test.
  dlg.OnBnClickedStop();
  EXPECT_TRUE(Enabled(dlg, IDC_TEST_START));
  ChooseMode(dlg, 2);
  EXPECT_EQ(dlg.ReadMode(), 2);
  dlg.OnBnClickedStart();
  std::optional<std::u16string> blocking = NextValue(dlg, Reply(dlg, 0));
  ASSERT_TRUE(blocking);
  ASSERT_TRUE(NextValue(dlg, blocking)) << "blocking reads follow the changes";
  ChooseMode(dlg, 1);
  std::optional<std::u16string> async = NextValue(dlg, Reply(dlg, 0));
  ASSERT_TRUE(async);
  ASSERT_TRUE(NextValue(dlg, async)) << "asynchronous reads follow the changes";
  EXPECT_EQ(Reply(dlg, 2), u"0x00000000 (Good)");
  dlg.OnBnClickedStop();
  EXPECT_TRUE(boxes.empty());
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(TestTagGui, OpcUaReadsOfTextAndOfANodeThatIsNotThere) {
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start()) << server.error();
  {
    ConfigNode* tag = UaTag(server.url(), "String");
    tag->AddAttributeInt(u"SubscriptionType", 2);
    COPCTestTag dlg(tag);
    ASSERT_NE(Show(dlg), nullptr);
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(IDC_TEST_READ_MODE))->GetCurSel(), 2);
    dlg.OnBnClickedStart();
    EXPECT_EQ(NextValue(dlg, std::nullopt), u"Температура воды");
    EXPECT_EQ(Reply(dlg, 1), u"String");
    dlg.DestroyWindow();
  }
  {
    // An asynchronous read answers with the node's Bad status, shown as Bad;
    // a blocking read of it leaves the grid as it was.
    ConfigNode* tag = UaTag(server.url(), "Missing");
    tag->AddAttributeInt(u"SubscriptionType", 1);
    COPCTestTag dlg(tag);
    ASSERT_NE(Show(dlg), nullptr);
    dlg.OnBnClickedStart();
    std::optional<std::u16string> status;
    testing::PumpUntil([&] { return (status = Reply(dlg, 2)).has_value(); }, 5000);
    EXPECT_EQ(status, u"0x80340000 (Bad)");
    EXPECT_EQ(Reply(dlg, 0), u"");
    dlg.OnBnClickedStop();
    dlg.ReplyGrid()->SetRowCount(0);
    ChooseMode(dlg, 2);
    dlg.OnBnClickedStart();
    testing::Pump(800);
    EXPECT_EQ(Reply(dlg, 0), std::nullopt);
    dlg.DestroyWindow();
  }
  testing::Pump(50);
}

TEST_F(TestTagGui, OpcUaServerThatRefusesIsShownUnreachableAndConnectedOnceItIsUp) {
  const int port = opcua::test::freeLocalPort();  // nothing listens there
  COPCTestTag dlg(UaTag("opc.tcp://127.0.0.1:" + std::to_string(port), "Sine"));
  wxWindow* window = Show(dlg);
  ASSERT_NE(window, nullptr);
  dlg.OnBnClickedStart();
  std::optional<std::u16string> status;
  testing::PumpUntil([&] { return (status = Reply(dlg, kUaRows.status)).has_value(); }, 5000);
  EXPECT_EQ(status, u"0x80AC0000 (Bad) - не удалось соединиться с сервером: BadConnectionRejected");
  EXPECT_EQ(Reply(dlg, 0), u"");
  EXPECT_EQ(Reply(dlg, 0, 0), u"Значение");
  testing::Pump(300);
  testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcua_unreachable.png");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Enabled(dlg, IDC_TEST_STOP));
  // The server comes up: a tick connects.
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start(port)) << server.error();
  EXPECT_TRUE(NextValue(dlg, std::nullopt));
  EXPECT_EQ(Reply(dlg, kUaRows.status), kUaRows.good);
  dlg.OnBnClickedStop();
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(TestTagGui, OpcUaServerThatNeverAnswersHoldsUpNeitherTheWindowNorItsButtons) {
  const std::chrono::milliseconds connectTimeout(opcua::ClientConfig{}.timeout);
  auto silent = std::make_unique<opcua::test::SilentServer>();
  ASSERT_TRUE(silent->listening());
  const int port = silent->port();
  COPCTestTag dlg(UaTag(silent->url(), "Counter"));
  ASSERT_NE(Show(dlg), nullptr);
  LoopProbe probe;
  dlg.OnBnClickedStart();
  // The connect ends by its time-out, which the reply says; until then no
  // tick connected again. The connections are counted before the reply is
  // looked at in the same turn: the next tick's connect starts only on a
  // later turn, after the reply showed.
  std::optional<std::u16string> status;
  int takenWhileConnecting = 0;
  testing::PumpUntil(
      [&] {
        const int taken = silent->takeConnections();
        status = Reply(dlg, kUaRows.status);
        if (!status) takenWhileConnecting = taken;
        return status.has_value();
      },
      3 * connectTimeout.count());
  EXPECT_EQ(status, u"0x800A0000 (Bad) - не удалось соединиться с сервером: BadTimeout");
  EXPECT_EQ(takenWhileConnecting, 1);
  // The next tick tries again; Stop and Start answer while that connect runs.
  ASSERT_TRUE(testing::PumpUntil([&] { return silent->takeConnections() == 2; }, connectTimeout.count()));
  QueueClick(dlg, IDC_TEST_STOP);
  EXPECT_TRUE(testing::PumpUntil([&] { return Enabled(dlg, IDC_TEST_START); }, connectTimeout.count()));
  QueueClick(dlg, IDC_TEST_START);
  EXPECT_TRUE(testing::PumpUntil([&] { return silent->takeConnections() == 3; }, connectTimeout.count()));
  EXPECT_LT(probe.Longest(), connectTimeout / 2) << "the window stood still while a connect ran";
  // A server that is there now is connected at a tick.
  silent.reset();
  opcua::test::TestServer server;
  ASSERT_TRUE(server.start(port)) << server.error();
  EXPECT_TRUE(NextValue(dlg, std::nullopt));
  dlg.OnBnClickedStop();
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(TestTagGui, OkClosesTheWindowWhileAConnectRuns) {
  const std::chrono::milliseconds connectTimeout(opcua::ClientConfig{}.timeout);
  opcua::test::SilentServer silent;
  ASSERT_TRUE(silent.listening());
  COPCTestTag dlg(UaTag(silent.url(), "Counter"));
  wxWindow* window = Show(dlg);
  ASSERT_NE(window, nullptr);
  LoopProbe probe;
  dlg.OnBnClickedStart();
  ASSERT_TRUE(testing::PumpUntil([&] { return silent.takeConnections() == 1; }, connectTimeout.count()));
  QueueClick(dlg, IDOK);
  EXPECT_TRUE(testing::PumpUntil([&] { return !window->IsShown(); }, connectTimeout.count()));
  // Gone while its connect runs: the connect ends on its own.
  dlg.DestroyWindow();
  testing::Pump(50);
  EXPECT_LT(probe.Longest(), connectTimeout / 2) << "the window stood still while a connect ran";
}

// A main frame that keeps the log lines it is sent.
struct LogFrame : CWnd {
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_LOGLINE) return CWnd::WindowProc(msg, wParam, lParam);
    lines.emplace_back(reinterpret_cast<const char16_t*>(lParam));
    return 0;
  }
  bool Holds(std::u16string_view part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; });
  }
  std::vector<std::u16string> lines;
};

// The OPC UA client's log lines reach the frame's log through the window
// while it is open; a connect given up when the window closed says nothing
// more, also when it ends later on its own thread.
TEST_F(TestTagGui, OpcUaClientLinesReachTheLogOnlyThroughAnOpenWindow) {
  const std::chrono::milliseconds connectTimeout(opcua::ClientConfig{}.timeout);
  CWinApp app{u"QiroOPCAdmin"};
  LogFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 100, 100}, nullptr, 0));
  app.m_pMainWnd = &frame;
  {
    const int port = opcua::test::freeLocalPort();  // nothing listens there
    COPCTestTag dlg(UaTag("opc.tcp://127.0.0.1:" + std::to_string(port), "Counter"));
    ASSERT_NE(Show(dlg), nullptr);
    dlg.OnBnClickedStart();
    EXPECT_TRUE(
        testing::PumpUntil([&] { return frame.Holds(u"failed: BadConnectionRejected"); }, 3 * connectTimeout.count()));
    dlg.OnBnClickedStop();
    dlg.DestroyWindow();
  }
  {
    opcua::test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    COPCTestTag dlg(UaTag(silent.url(), "Counter"));
    ASSERT_NE(Show(dlg), nullptr);
    dlg.OnBnClickedStart();
    ASSERT_TRUE(testing::PumpUntil([&] { return silent.takeConnections() == 1; }, connectTimeout.count()));
    dlg.DestroyWindow();
    const std::vector<std::u16string> before = frame.lines;
    // The given-up connect ends by its time-out and its thread deletes the client.
    ASSERT_TRUE(testing::PumpUntil([&] { return silent.closedByClient() == 1; }, 3 * connectTimeout.count()));
    testing::Pump(100);
    EXPECT_EQ(frame.lines, before);
  }
  app.m_pMainWnd = nullptr;
  frame.DestroyWindow();
}

TEST_F(TestTagGui, OpcUaServerThatGoesAwayShowsTheConnectionLost) {
  const int port = opcua::test::freeLocalPort();
  auto server = std::make_unique<opcua::test::TestServer>();
  ASSERT_TRUE(server->start(port)) << server->error();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    if (!server->running()) {
      ASSERT_TRUE(server->start(port)) << server->error();
    }
    ConfigNode* tag = UaTag(server->url(), "Counter");
    tag->AddAttributeInt(u"SubscriptionType", mode);
    COPCTestTag dlg(tag);
    wxWindow* window = Show(dlg);
    ASSERT_NE(window, nullptr);
    dlg.OnBnClickedStart();
    ExpectConnectionLost(dlg, kUaRows, [&] { server->stop(); });
    if (mode == 0) testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcua_lost.png");
    if (mode == 2) {
      ExpectServerBack(dlg, kUaRows, [&] { ASSERT_TRUE(server->start(port)) << server->error(); });
    }
    EXPECT_TRUE(boxes.empty());
    dlg.OnBnClickedStop();
    dlg.DestroyWindow();
    testing::Pump(50);
  }
}

TEST_F(TestTagGui, OpcUaPasswordThatWouldTravelInClearIsHeldBackAndSaidOnce) {
  opcua::test::TestServer server({"--allow-unsecure-password", "--user", "opc:s3cret"});
  ASSERT_TRUE(server.start()) << server.error();
  ConfigNode* tag = UaTag(server.url(), "Counter");
  ConfigNode* params = tag->GetParent()->FindChild(kFindElements, u"ConnectionParams");
  params->AddAttributeInt(u"Authentication", 1);
  params->AddAttributeText(u"UserName", u"opc");
  params->AddAttributeText(u"Password", u"s3cret");
  COPCTestTag dlg(tag);
  ASSERT_NE(Show(dlg), nullptr);
  dlg.OnBnClickedStart();
  testing::PumpUntil([&] { return !boxes.empty(); }, 5000);
  testing::Pump(700);  // more ticks try again without a word
  const std::u16string url = text::Utf8ToUtf16(server.url());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером " + url + u".\n" +
                          LoadStringText(nullptr, IDS_PASSWORD_NOT_SENT).str());
  EXPECT_EQ(Reply(dlg, 0), std::nullopt);
  EXPECT_TRUE(Enabled(dlg, IDC_TEST_STOP));
  // Each start says it again.
  dlg.OnBnClickedStop();
  dlg.OnBnClickedStart();
  testing::PumpUntil([&] { return boxes.size() > 1; }, 5000);
  EXPECT_EQ(boxes.size(), 2u);
  dlg.OnBnClickedStop();
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(TestTagGui, OpcDaTagBySubscriptionAndBlockingReads) {
  // Item A ramps 0, 1, 2, 3 once a second.
  COPCTestTag dlg(DaTag(u"Qiro.SimDA.Tree.1", u"A", 0));
  wxWindow* window = Show(dlg);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(dlg.ParameterGrid()->GetCellText(7, 1), u"A");
  dlg.OnBnClickedStart();
  std::optional<std::u16string> first = NextValue(dlg, std::nullopt);
  ASSERT_TRUE(first) << "no data change";
  ASSERT_TRUE(NextValue(dlg, first));
  EXPECT_EQ(Reply(dlg, 1), u"192");
  EXPECT_EQ(Reply(dlg, 3), u"VARIANT_TYPE: 5");
  testing::Pump(200);
  testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcda.png");
  // Stop ends the subscription: the server's objects go, nothing changes.
  dlg.OnBnClickedStop();
  testing::Pump(100);
  EXPECT_EQ(sim().LiveObjects(), 0);
  std::optional<std::u16string> stopped = Reply(dlg, 0);
  testing::Pump(2200);
  EXPECT_EQ(Reply(dlg, 0), stopped);

  ChooseMode(dlg, 1);
  dlg.OnBnClickedStart();
  std::optional<std::u16string> read = NextValue(dlg, std::nullopt);
  ASSERT_TRUE(read);
  ASSERT_TRUE(NextValue(dlg, read)) << "blocking reads follow the ramp";
  EXPECT_EQ(Reply(dlg, 0, 0), u"Значение");
  EXPECT_EQ(Reply(dlg, 2, 0), u"Дата/время");
  EXPECT_TRUE(boxes.empty());
  dlg.DestroyWindow();
  testing::Pump(50);
}

TEST_F(TestTagGui, ClosingTheWindowEndsTheOpcDaSubscription) {
  COPCTestTag dlg(DaTag(u"Qiro.SimDA.Tree.1", u"A", 0));
  ASSERT_NE(Show(dlg), nullptr);
  dlg.OnBnClickedStart();
  ASSERT_TRUE(NextValue(dlg, std::nullopt));
  // No data change can reach the window once it is gone, though the object
  // lives on until its owner deletes it.
  dlg.DestroyWindow();
  testing::Pump(100);
  EXPECT_EQ(sim().LiveObjects(), 0);
}

TEST_F(TestTagGui, OpcDaServerThatIsDownShowsTheConnectionFailure) {
  ASSERT_TRUE(sim().SetDead(u"Qiro.SimDA.Tree.1", true));
  for (const char16_t* progId : {u"Qiro.SimDA.Tree.1", u"Qiro.SimDA.Missing.1"}) {
    boxes.clear();
    COPCTestTag dlg(DaTag(progId, u"A", 1));
    ASSERT_NE(Show(dlg), nullptr);
    dlg.OnBnClickedStart();
    testing::Pump(300);
    ASSERT_EQ(boxes.size(), 1u) << text::Utf16ToUtf8(progId);
    EXPECT_EQ(boxes[0], u"Не удалось соединиться с сервером " + std::u16string(progId) + u".");
    EXPECT_EQ(Reply(dlg, 0), std::nullopt);
    EXPECT_FALSE(Enabled(dlg, IDC_TEST_START)) << "until Stop";
    dlg.OnBnClickedStop();
    EXPECT_TRUE(Enabled(dlg, IDC_TEST_START));
    dlg.DestroyWindow();
    testing::Pump(50);
  }
}

TEST_F(TestTagGui, OpcDaServerThatGoesAwayShowsTheConnectionLostAndIsConnectedAgain) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    COPCTestTag dlg(DaTag(kDaProgId, u"A", mode));
    wxWindow* window = Show(dlg);
    ASSERT_NE(window, nullptr);
    dlg.OnBnClickedStart();
    ExpectConnectionLost(dlg, kDaRows, &KillDaServer);
    if (mode == 0) testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcda_lost.png");
    ExpectServerBack(dlg, kDaRows, &StartDaServerAgain);
    if (mode == 0) testing::SaveArtifact(testing::Screenshot(window), "test_tag_opcda_back.png");
    EXPECT_TRUE(boxes.empty());
    dlg.DestroyWindow();
    testing::Pump(50);
  }
}

TEST_F(TestTagGui, WithoutTheBridgeLibraryTheConnectionFails) {
  SetOpcDaModuleAccess({[](std::u16string_view) -> win32::HMODULE { return nullptr; },
                        [](win32::HMODULE, const char*) -> void* { return nullptr; }, [](win32::HMODULE) {}});
  UnbindOPCDALibrary();
  {
    COPCTestTag dlg(DaTag(u"Qiro.SimDA.Tree.1", u"A", 1));
    ASSERT_NE(Show(dlg), nullptr);
    dlg.OnBnClickedStart();
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Не удалось соединиться с сервером Qiro.SimDA.Tree.1."});
    dlg.DestroyWindow();
  }
  SetOpcDaModuleAccess({});
}

}  // namespace
}  // namespace qiro::admin
