// The main loop on virtual time: timers, first polls, locks and stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ModelSeams.h"
#include "service/ServiceConfig.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/log/LocalClock.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
namespace wt = win32::test;
using testing::ReadFileBytes;
using testing::TempFolder;

// Runs the service's main loop on a virtual clock, so timers fire in a fixed order without real
// waiting. StartServiceLoop creates the hidden window, writes the start line and arms the timers;
// RunFor moves time on and lets due timers run; WM_SVC_STOP ends the loop and FinishServiceLoop
// does the closing steps. The fixture's seams add their names to one shared list, so tests can
// compare the order of calls along with the armed timers and the log text. The last test stands
// apart and covers the time zone text.
constexpr char16_t kBanner[] = u"QiroOPCService/10.0.0.1u.x64";

class ServiceLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    // UTC0 makes the zone text GMT00, and the clock's 5 March 2024 gives the log file the suffix
    // _05032024 that Log() relies on.
    setenv("TZ", "UTC0", 1);
    wt::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    svc_.versionBanner = kBanner;
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
    Seams();
  }
  void TearDown() override {
    // The pointer is null when the loop has already ended; a window left open is destroyed and its
    // messages drained while the clock is still virtual.
    if (win32::HWND hwnd = svc_.timers.hiddenWindow.load()) win32::DestroyWindow(hwnd);
    wt::RunUntilIdle();
    CloseLog(svc_.log);
    wt::UseRealClock();
    unsetenv("QIRO_ROOT");
  }

  // Every seam writes its name into `calls_`.
  void Seams() {
    ServiceSeams& s = svc_.seams;
    // Builds a recorder for one seam. The name is captured as a pointer, so it must outlive the
    // seam, as a string literal does.
    auto step = [this](const char* name) { return [this, name](ServiceObject&) { calls_.push_back(name); }; };
    s.writePendingValues = step("write");
    s.pollUaServers = step("pollUA");
    s.pollDaServers = step("pollDA");
    s.keepServersConnected = step("upkeep");
    s.startHttpServers = step("startHttp");
    s.stopHttpServers = step("stopHttp");
    s.attachDaBridgeLog = step("daLog");
    s.disconnectDaServers = step("daDisconnect");
  }

  // Leaves the list empty, so each check sees only the calls since the previous one.
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

  // Armed timers as "id@period".
  std::vector<std::string> Armed() {
    std::vector<std::string> out;
    for (const wt::TimerInfo& t : wt::Timers(svc_.timers.hiddenWindow.load()))
      out.push_back(std::to_string(t.id) + "@" + std::to_string(t.period));
    // Makes the result independent of the order in which the timers are listed; text order equals
    // id order while ids have one digit.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string Log() {
    FlushLog(svc_.log);
    return ReadFileBytes(root_.path() / "QiroOPCService_05032024.log");
  }

  TempFolder root_;
  ServiceObject svc_;
  std::vector<std::string> calls_;
};

TEST_F(ServiceLoopTest, StartsWithNoLayers) {
  win32::HWND hwnd = StartServiceLoop(svc_);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(win32::FindWindowW(u"STATIC", kMainWindowName), hwnd);
  EXPECT_EQ(Log(), "05.03.2024 14:07:09 opcsvc: GMT00 START QiroOPCService/10.0.0.1u.x64 \r\n");
  EXPECT_EQ(svc_.log.startHeader, "QiroOPCService/10.0.0.1u.x64  Started at 05.03.2024 14:07:09 GMT00");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"stopHttp", "startHttp"}));
  // Timer 5 runs the write pass, 9 the connection upkeep and 2 the log flush. The poll timers 6
  // and 7 are absent because their periods are not set.
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@2000", "9@1000"}));

  // After its run at 1 s, timer 9 is armed again with 2147483647 ms, about 24.8 days, so it stays
  // quiet for the rest of the test.
  wt::RunFor(1000);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"upkeep"});
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@2000", "9@2147483647"}));
  wt::RunFor(1000);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"write"});
  wt::RunFor(2000);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"write"});
}

TEST_F(ServiceLoopTest, SetPeriodsArmTheirTimers) {
  svc_.settings.DataWriteRate = 500;
  svc_.timers.pollUaPeriod = 250;
  svc_.timers.pollDaPeriod = 0;  // the platform's minimum
  svc_.log.Debug = 1;
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"daLog", "stopHttp", "startHttp"}));
  // A period of 0 is armed as 10, while an unset period arms nothing at the start, so the two must
  // stay distinct.
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@500", "6@250", "7@10", "9@1000"}));
}

TEST_F(ServiceLoopTest, StopMessageEndsTheLoop) {
  win32::HWND hwnd = StartServiceLoop(svc_);
  ASSERT_NE(hwnd, nullptr);
  TakeCalls();
  win32::PostMessageW(hwnd, WM_SVC_STOP, 0, 0);
  EXPECT_TRUE(wt::RunUntilIdle().quit);
  EXPECT_EQ(svc_.timers.hiddenWindow.load(), nullptr);
  EXPECT_FALSE(win32::IsWindow(hwnd));
  FinishServiceLoop(svc_);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"stopHttp", "daDisconnect"}));
  EXPECT_EQ(Log(),
            "05.03.2024 14:07:09 opcsvc: GMT00 START QiroOPCService/10.0.0.1u.x64 \r\n"
            "05.03.2024 14:07:09 opcsvc: QiroOPCService/10.0.0.1u.x64 SHUTDOWN \r\n");
}

TEST_F(ServiceLoopTest, StopBeforeTheWindowIsNotLost) {
  RequestServiceStop(svc_);  // nothing to post to yet
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  // The start still gives a window; the remembered request then makes the loop quit once messages
  // are handled.
  EXPECT_TRUE(wt::RunUntilIdle().quit);
}

TEST_F(ServiceLoopTest, StopFromAnotherThreadEndsTheBlockingLoop) {
  // Tells the other thread that the start has reached the HTTP step. set_value throws when called
  // twice, so the seam may run only once.
  std::promise<void> started;
  svc_.seams.startHttpServers = [&](ServiceObject&) { started.set_value(); };
  std::thread stopper([&] {
    started.get_future().wait();
    RequestServiceStop(svc_);
  });
  EXPECT_TRUE(ServiceMainLoop(svc_));
  stopper.join();
  EXPECT_NE(Log().find("SHUTDOWN"), std::string::npos);
}

TEST_F(ServiceLoopTest, ALayerThatOpensLaterIsConfiguredOnce) {
  svc_.model.layers.resize(1);
  svc_.model.servers.push_back(std::make_unique<UaServerRecord>());  // known before
  svc_.model.servers.back()->OPCID = 1;
  int opens = 0;
  // Succeeds from the third call on. The calls come at 0, 2 and 4 s, so the layer opens at 4 s.
  svc_.seams.openLayer = [&](ServiceObject&, LayerRecord&) { return ++opens >= 3; };
  svc_.seams.loadLayerOpcConfig = [&](ServiceObject& s, LayerRecord& layer) {
    EXPECT_FALSE(layer.configured);
    s.model.servers.push_back(std::make_unique<UaServerRecord>());
    s.model.servers.back()->OPCID = 2;
    calls_.push_back("config");
  };
  svc_.seams.registerTags = [&](ServiceObject&, OpcServerRecord& r) {
    calls_.push_back("register " + std::to_string(r.OPCID));
  };
  svc_.seams.connectServer = [&](ServiceObject&, OpcServerRecord& r) {
    calls_.push_back("connect " + std::to_string(r.OPCID));
  };
  ASSERT_NE(StartServiceLoop(svc_), nullptr);  // first open fails
  wt::RunFor(2000);                            // second open fails
  EXPECT_FALSE(svc_.model.layers[0].configured);
  TakeCalls();
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@2000", "9@2147483647"}));

  wt::RunFor(2000);  // opens
  EXPECT_TRUE(svc_.model.layers[0].configured);
  // Both servers are registered before the first is connected, including server 1, which the layer
  // did not add. The first polls follow at once, ahead of the write.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"config", "register 1", "register 2", "connect 1", "connect 2",
                                                   "pollUA", "pollDA", "write"}));
  // The first polls armed both poll timers at their (unset) periods.
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@2000", "6@2147483647", "7@2147483647", "9@2147483647"}));
  wt::RunFor(2000);  // open again: nothing new
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"write"});
}

// A layer that does not open is logged once and its repeats counted; the
// count is not lost when the fold ends with the stop or with the layer list
// read again.
TEST_F(ServiceLoopTest, FoldedLinesEndWithTheirCount) {
  const std::string missing = "100: \"/site/water.qlayer\": Open Layer: Error: not found";
  svc_.seams.openLayer = [&](ServiceObject& s, LayerRecord& layer) {
    layer.openLines.Log(ServiceLog(s), text::Utf8ToUtf16(missing), true, true);
    return false;
  };
  svc_.seams.endWriteFolds = [&](ServiceObject&) { calls_.push_back("endWriteFolds"); };
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stop" : "layer list read again");
    // A new layer record for each run, so no repeat count carries over from the run before.
    svc_.model.layers.clear();
    svc_.model.layers.resize(1);
    win32::HWND hwnd = StartServiceLoop(svc_);
    ASSERT_NE(hwnd, nullptr);
    // That makes four opens: the first logs the line and the other three are only counted, hence
    // "repeated 3 times" below.
    wt::RunFor(6000);  // opened at the start and at 2, 4 and 6 s
    const std::string before = Log();
    TakeCalls();
    if (stop) {
      win32::PostMessageW(hwnd, WM_SVC_STOP, 0, 0);
      EXPECT_TRUE(wt::RunUntilIdle().quit);
      FinishServiceLoop(svc_);
      EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"endWriteFolds", "stopHttp", "daDisconnect"}));
    } else {
      LoadServiceConfigFile(svc_, std::nullopt);
      EXPECT_TRUE(svc_.model.layers.empty());
      EXPECT_EQ(TakeCalls(), std::vector<std::string>{"endWriteFolds"});
    }
    // Read without Log() and its flush, so the stop or the load must have written the count out
    // itself. Cutting at before.size() leaves only what was added since.
    const std::string after = ReadFileBytes(root_.path() / "QiroOPCService_05032024.log").substr(before.size());
    // Both runs append to one file, so the search starts at the last START.
    const std::string run = before.substr(before.rfind(" START "));
    EXPECT_EQ(run.find(missing), run.rfind(missing)) << "logged once: " << run;
    EXPECT_EQ(after.find(" opcsvc: " + missing + " (repeated 3 times) \r\n"), after.find(" opcsvc: ")) << after;
    if (stop) EXPECT_NE(after.find("SHUTDOWN"), std::string::npos);
  }
}

TEST_F(ServiceLoopTest, AFailingWritePassReleasesTheLockAndRearms) {
  svc_.seams.writePendingValues = [](ServiceObject&) { throw std::runtime_error("write failed"); };
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  wt::RunFor(2000);
  EXPECT_EQ(Armed(), (std::vector<std::string>{"2@10000", "5@2000", "9@2147483647"}));
  // Tried from another thread, because the loop's own thread could succeed on a recursive lock
  // that it still holds.
  bool free = std::async(std::launch::async, [&] {
                bool got = svc_.DataLock.try_lock();
                if (got) svc_.DataLock.unlock();
                return got;
              }).get();
  EXPECT_TRUE(free);
  EXPECT_NE(Log().find("14:07:11 opcsvc: write failed \r\n"), std::string::npos);
}

TEST_F(ServiceLoopTest, FlushTimerWritesTheLogOut) {
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  WriteLog(svc_.log, 2, u"unflushed", false);
  // This is the period of timer 2. The file is then read directly, since Log() would flush it and
  // hide a timer that did not work.
  wt::RunFor(10000);
  EXPECT_NE(ReadFileBytes(root_.path() / "QiroOPCService_05032024.log").find("unflushed"), std::string::npos);
}

TEST(TimeZoneBias, FromTheZoneInTz) {
  // In TZ a positive offset lies west of Greenwich, so the sign turns: EST5 gives GMT-5 and
  // IST-5:30 gives GMT+05, with the half hour dropped. Hours east are padded to two digits, hours
  // west are not.
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"IST-5:30", "GMT+05"},
      {"HST10", "GMT-10"},
      {"EST5", "GMT-5"},
      {"UTC0", "GMT00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "GMT+01"},  // standard offset, summer or not
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(text::Utf16ToUtf8(TimeZoneText(ReadTimeZoneBias())), c.want) << c.tz;
  }
  setenv("TZ", "UTC0", 1);
}

}  // namespace
}  // namespace qiro::service
