// SendMessage across threads: a worker's messages reach the GUI thread in
// order while it runs a modal loop; senders are released with 0 when the
// window or the program goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/mfc/MessageQueue.h"
#include "platform/mfc/Wnd.h"

namespace qiro::mfc {
namespace {

constexpr UINT WM_LOGLINE = WM_USER + 233;
constexpr UINT WM_DONE = WM_USER + 234;

class LogWindow : public CWnd {
 public:
  std::vector<int> lines;
  bool done = false;
  LRESULT OnLogLine(WPARAM, LPARAM l) {
    // The sender waits, so the text it points at is still alive.
    lines.push_back(*reinterpret_cast<const int*>(l));
    return LRESULT(lines.size());
  }
  LRESULT OnDone(WPARAM, LPARAM) {
    done = true;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LogWindow, CWnd)
  ON_MESSAGE(WM_LOGLINE, &LogWindow::OnLogLine)
  ON_MESSAGE(WM_DONE, &LogWindow::OnDone)
END_MESSAGE_MAP()

TEST(SendMessage, ThousandMessagesFromAWorkerArriveInOrderDuringAModalLoop) {
  SetGuiThread();
  LogWindow w;
  ASSERT_TRUE(w.CreateEx(0, u"Log", u"", 0, RECT{0, 0, 1, 1}, nullptr, 0));
  std::atomic<bool> resultsInOrder{true};
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      int line = i;
      if (SendMessageW(&w, WM_LOGLINE, 1, LPARAM(&line)) != i + 1) resultsInOrder = false;
    }
    PostMessageW(&w, WM_DONE);
  });
  RunQueueUntil([&] { return w.done; });
  worker.join();
  ASSERT_EQ(w.lines.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(w.lines[size_t(i)], i);
  EXPECT_TRUE(resultsInOrder);
}

TEST(SendMessage, DestroyingTheWindowReleasesAWaitingSenderWithZero) {
  SetGuiThread();
  auto* w = new LogWindow;
  ASSERT_TRUE(w->CreateEx(0, u"Log", u"", 0, RECT{0, 0, 1, 1}, nullptr, 0));
  std::atomic<int> state{0};
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] {
    int line = 7;
    state = 1;
    result = SendMessageW(w, WM_LOGLINE, 1, LPARAM(&line));
    state = 2;
  });
  while (state == 0) std::this_thread::yield();
  // Give the send time to be queued, then destroy without pumping.
  for (int i = 0; i < 200 && state != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w->DestroyWindow();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(w->lines.empty());
  EXPECT_EQ(SendMessageW(w, WM_LOGLINE, 0, 0), 0);  // a dead window answers 0 at once
  delete w;
}

TEST(SendMessage, ShutdownReleasesSendersAndRefusesNewOnes) {
  SetGuiThread();
  LogWindow w;
  ASSERT_TRUE(w.CreateEx(0, u"Log", u"", 0, RECT{0, 0, 1, 1}, nullptr, 0));
  std::atomic<int> released{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      int line = 1;
      if (SendMessageW(&w, WM_LOGLINE, 1, LPARAM(&line)) == 0) ++released;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ShutdownMessageQueue();
  for (auto& t : workers) t.join();
  int line = 2;
  std::thread late([&] { EXPECT_EQ(SendMessageW(&w, WM_LOGLINE, 1, LPARAM(&line)), 0); });
  late.join();
  EXPECT_FALSE(PostMessageW(&w, WM_DONE));
  RestartMessageQueue();
  EXPECT_EQ(released + int(w.lines.size()), 4);
  EXPECT_TRUE(w.lines.empty());
}

TEST(DeferredActions, RunOnlyOutsideEveryEventHandler) {
  SetGuiThread();
  std::vector<int> order;
  {
    EventScope handler;
    RunAfterCurrentEvent([&] { order.push_back(2); });
    PumpQueuedMessages();  // a nested loop inside the handler
    order.push_back(1);
  }
  PumpQueuedMessages();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace qiro::mfc
