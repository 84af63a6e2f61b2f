// Timers on virtual time: arming, restart, clamping, priority, coalescing,
// killing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"

namespace qiro::win32 {
namespace {

// Checks window timers against a clock that moves only on request, so each firing can be compared
// to the millisecond. The fixture starts that clock, which counts ticks from 0, and gives a fresh
// window the procedure RecordTimers, which appends id and tick to g_fired. RunFor moves time and
// dispatches what falls due, while Advance only moves time and leaves the pumping to the test. The
// last test runs on the real clock instead.
struct Fired {
  UINT_PTR id;
  ULONGLONG tick;
  bool operator==(const Fired&) const = default;
};
std::vector<Fired> g_fired;

LRESULT RecordTimers(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) g_fired.push_back({wParam, GetTickCount64()});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseVirtualClock(2024, 3, 1, 12, 0, 0);
    // The list is global because a window procedure carries no context, so entries of an earlier
    // test have to be dropped here.
    g_fired.clear();
    hwnd_ = CreateWindowExW(0, u"STATIC", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordTimers));
  }
  void TearDown() override {
    // A test may have destroyed the window already. The queue is then drained so that leftovers do
    // not reach the next test on this thread.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    test::RunUntilIdle();
    test::UseRealClock();
  }
  HWND hwnd_ = nullptr;
};

TEST_F(TimerTest, FiresAtEachPeriodInDueOrder) {
  // The service's start-up arming: upkeep 1000, write 2000, log flush 10000.
  SetTimer(hwnd_, 2, 10000, nullptr);
  SetTimer(hwnd_, 5, 2000, nullptr);
  SetTimer(hwnd_, 9, 1000, nullptr);
  // One tick short of the shortest period, so nothing may have fired yet.
  test::RunFor(999);
  EXPECT_TRUE(g_fired.empty());
  test::RunFor(10001);  // up to tick 11000
  std::vector<Fired> expected;
  // The list is built from plain multiples: tick 10000 brings 2, 5 and 9, tick 11000 only 9.
  for (ULONGLONG t = 1000; t <= 11000; t += 1000) {
    if (t % 2000 == 0) expected.push_back({5, t});
    if (t % 10000 == 0) expected.push_back({2, t});
    expected.push_back({9, t});
  }
  // At equal due times the lower id comes first.
  std::sort(expected.begin(), expected.end(), [](const Fired& a, const Fired& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    auto rank = [](UINT_PTR id) { return id == 2 ? 0 : id == 5 ? 1 : 2; };
    return rank(a.id) < rank(b.id);
  });
  EXPECT_EQ(g_fired, expected);
}

TEST_F(TimerTest, PeriodIsUnsignedAndClamped) {
  struct Case {
    UINT elapse;
    UINT period;
  } cases[] = {
      {0, 10},
      {1, 10},
      {9, 10},
      {10, 10},
      {1000, 1000},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000u, 0x7FFFFFFF},
      {UINT(-1), 0x7FFFFFFF},
      {UINT(-1000), 0x7FFFFFFF},
  };
  // Periods are held between 10 and 0x7FFFFFFF. A negative number turns into a large unsigned one,
  // so UINT(-1000) ends at the upper bound and not at the lower. Reusing id 7 replaces the timer,
  // hence the single entry.
  for (const auto& c : cases) {
    EXPECT_EQ(SetTimer(hwnd_, 7, c.elapse, nullptr), 7u);
    auto timers = test::Timers(hwnd_);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].period, c.period) << "elapse " << c.elapse;
    EXPECT_EQ(timers[0].nextDue, GetTickCount64() + c.period);
  }
}

TEST_F(TimerTest, SetTimerOnExistingIdRestartsTheCountdown) {
  SetTimer(hwnd_, 5, 2000, nullptr);
  test::RunFor(1500);
  SetTimer(hwnd_, 5, 2000, nullptr);
  // The second call at tick 1500 moves the due time from 2000 to 3500, so at tick 3499 nothing has
  // fired.
  test::RunFor(1999);
  EXPECT_TRUE(g_fired.empty());
  test::RunFor(1);
  EXPECT_EQ(g_fired, (std::vector<Fired>{{5, 3500}}));
  // Changing the period re-arms from now as well.
  SetTimer(hwnd_, 5, 300, nullptr);
  test::RunFor(300);
  EXPECT_EQ(g_fired.back(), (Fired{5, 3800}));
}

TEST_F(TimerTest, MissedPeriodsCoalesceIntoOneMessage) {
  SetTimer(hwnd_, 6, 100, nullptr);
  test::Advance(550);  // five periods pass while nobody pumps
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 6u);
  // The missed periods are not made up for one by one.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // Re-armed from the moment it was taken.
  EXPECT_EQ(test::Timers(hwnd_)[0].nextDue, 650u);
}

TEST_F(TimerTest, TimersComeAfterPostedMessagesAndQuit) {
  SetTimer(hwnd_, 9, 10, nullptr);
  // The timer is due before anything is posted, yet it comes out last: posted messages go first,
  // then the quit, even though it was posted between them, and then the timer.
  test::Advance(10);
  PostMessageW(hwnd_, WM_USER + 1, 1, 0);
  PostQuitMessage(3);
  PostMessageW(hwnd_, WM_USER + 1, 2, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
}

TEST_F(TimerTest, KillTimerAndDestroyWindowStopTimers) {
  SetTimer(hwnd_, 6, 100, nullptr);
  SetTimer(hwnd_, 7, 100, nullptr);
  test::Advance(100);  // both due
  // Killing a timer also withdraws a firing that is due but not yet pumped. The second call finds
  // nothing and fails.
  EXPECT_TRUE(KillTimer(hwnd_, 6));
  EXPECT_FALSE(KillTimer(hwnd_, 6));
  test::RunUntilIdle();
  EXPECT_EQ(g_fired, (std::vector<Fired>{{7, 100}}));

  // Timer 7 is due again at tick 200, and destroying the window must discard that firing.
  test::Advance(100);
  EXPECT_TRUE(DestroyWindow(hwnd_));
  EXPECT_TRUE(test::Timers(hwnd_).empty());
  EXPECT_EQ(test::RunUntilIdle().dispatched, 0u);
  EXPECT_EQ(SetTimer(hwnd_, 7, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The service's handlers kill their timer, work and set it again, and are
// also reached by a synchronous WM_TIMER that arms the timer first time.
LRESULT OneShotRearm(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == 6) {
    KillTimer(hwnd, 6);
    g_fired.push_back({wParam, GetTickCount64()});
    SetTimer(hwnd, 6, 700, nullptr);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(TimerTest, SynchronousTimerMessageArmsTheTimer) {
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OneShotRearm));
  EXPECT_TRUE(test::Timers(hwnd_).empty());
  // Calls the procedure directly at tick 0 without a timer. That call arms the first one, which
  // leads to firings at 700 and 1400.
  SendMessageW(hwnd_, WM_TIMER, 6, 0);
  ASSERT_EQ(test::Timers(hwnd_).size(), 1u);
  test::RunFor(1400);
  EXPECT_EQ(g_fired, (std::vector<Fired>{{6, 0}, {6, 700}, {6, 1400}}));
}

TEST_F(TimerTest, OnlyTheOwnerThreadSetsTimers) {
  UINT_PTR result = 1;
  DWORD error = 0;
  std::thread([&] {
    result = SetTimer(hwnd_, 2, 100, nullptr);
    // The last error belongs to the calling thread, so it has to be read inside it.
    error = GetLastError();
  }).join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(RealClockTimer, GetMessageWakesForADueTimer) {
  HWND hwnd = CreateWindowExW(0, u"STATIC", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetTimer(hwnd, 1, 10, nullptr);
  MSG msg;
  // Nobody moves the time here; GetMessageW has to wake by itself once the timer is due.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, hwnd);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace qiro::win32
