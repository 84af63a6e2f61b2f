// Cross-thread SendMessageW: ordering, owner-thread handling, release on
// destruction, the bounded variant, nested sends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TestSupport.h"

namespace qiro::win32 {
namespace {

constexpr UINT WM_HANDOVER = WM_USER + 1;

// The window belongs to the calling thread, so a test chooses the owner by where it calls this.
// With a null procedure the window keeps that of its class.
HWND NewWindow(WNDPROC proc) {
  HWND hwnd = CreateWindowExW(0, u"STATIC", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (proc) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  return hwnd;
}

// Blocks until the calling thread's queue holds something, without handling it.
void WaitForInput() { MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT); }

// What Collect saw, without a lock: a test resets it before the other thread starts and reads it
// on the owner thread or after joining it.
struct Handled {
  std::vector<WPARAM> values;
  bool allOnOwner = true;
  DWORD owner = 0;
};
Handled g_handled;

// The reply is wParam * 2 + 1, so it is odd and can't be confused with the 0 that a released
// sender gets. WM_DESTROY posts the quit message that ends the owner's loop.
LRESULT Collect(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HANDOVER) {
    g_handled.values.push_back(wParam);
    if (GetCurrentThreadId() != g_handled.owner) g_handled.allOnOwner = false;
    return LRESULT(wParam * 2 + 1);
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The sender posts WM_CLOSE only after its last send has returned, so the window outlives the
// sends. Closing destroys it, Collect posts WM_QUIT, and GetMessageW returns 0 and ends the loop.
// The results are read after the join.
TEST(SendMessage, ThousandMessagesFromAnotherThreadArriveInOrderOnTheOwner) {
  g_handled = Handled{};
  g_handled.owner = GetCurrentThreadId();
  HWND hwnd = NewWindow(&Collect);
  std::vector<LRESULT> results;
  std::thread sender([&] {
    for (WPARAM i = 0; i < 1000; ++i) results.push_back(SendMessageW(hwnd, WM_HANDOVER, i, 0));
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  sender.join();
  ASSERT_EQ(g_handled.values.size(), 1000u);
  for (WPARAM i = 0; i < 1000; ++i) {
    EXPECT_EQ(g_handled.values[i], i);
    EXPECT_EQ(results[i], LRESULT(i * 2 + 1));
  }
  EXPECT_TRUE(g_handled.allOnOwner);
}

TEST(SendMessage, DestroyingTheWindowReleasesAWaitingSenderWithZero) {
  g_handled = Handled{};
  g_handled.owner = GetCurrentThreadId();
  HWND hwnd = NewWindow(&Collect);
  // Starts at -1, so the 0 expected below must come from the released send.
  LRESULT result = -1;
  std::thread sender([&] { result = SendMessageW(hwnd, WM_HANDOVER, 21, 0); });
  WaitForInput();  // the sent message is queued, not yet handled
  EXPECT_TRUE(DestroyWindow(hwnd));
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(g_handled.values.empty());
  test::RunUntilIdle();  // the WM_QUIT of WM_DESTROY
}

// The owner thread returns as soon as the message is queued. The sender must then get 0 instead of
// waiting forever, and the window must be gone with its thread.
TEST(SendMessage, EndOfTheOwnerThreadReleasesWaitingSenders) {
  std::atomic<HWND> hwnd{nullptr};
  std::thread owner([&] {
    hwnd = NewWindow(&Collect);
    WaitForInput();
  });  // ends without handling the message or destroying the window
  while (!hwnd) std::this_thread::yield();
  LRESULT result = SendMessageW(hwnd, WM_HANDOVER, 5, 0);
  owner.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(SendMessage, BoundedSendTimesOutAndIsNeverHandledLater) {
  // The event keeps the owner busy until the 20 ms have passed. Only then does it run its queue,
  // where a message left behind by the timed-out send would still reach Collect and show up in the
  // record.
  g_handled = Handled{};
  HANDLE timedOut = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> hwnd{nullptr};
  std::thread owner([&] {
    g_handled.owner = GetCurrentThreadId();
    hwnd = NewWindow(&Collect);
    WaitForSingleObject(timedOut, INFINITE);  // busy: does not pump
    test::RunUntilIdle();
    DestroyWindow(hwnd);
    test::RunUntilIdle();
  });
  while (!hwnd) std::this_thread::yield();
  DWORD_PTR result = 77;
  EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_HANDOVER, 9, 0, SMTO_NORMAL, 20, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // On a timeout the result variable is left as it was.
  EXPECT_EQ(result, 77u);
  SetEvent(timedOut);
  owner.join();
  EXPECT_TRUE(g_handled.values.empty());
  CloseHandle(timedOut);
}

TEST(SendMessage, BoundedSendDeliversTheResult) {
  g_handled = Handled{};
  HWND hwnd = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    g_handled.owner = GetCurrentThreadId();
    hwnd = NewWindow(&Collect);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  // The event is set after the window is stored, so the plain variable can be read here without a
  // race.
  WaitForSingleObject(ready, INFINITE);
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutW(hwnd, WM_HANDOVER, 4, 0, SMTO_NORMAL, 60000, &result), 0);
  // 4 * 2 + 1 from Collect. The 60 second limit only keeps a broken build from hanging.
  EXPECT_EQ(result, 9u);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  owner.join();
  CloseHandle(ready);
}

// A's handler sends back to B while B waits for A: B handles it meanwhile.
HWND g_back = nullptr;
// Adds 1 to the reply of the nested send: a value of 4 gives 40 from Answers and 41 here, which
// shows that both procedures ran.
LRESULT SendsBack(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HANDOVER) return SendMessageW(g_back, WM_HANDOVER + 1, wParam, 0) + 1;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
LRESULT Answers(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HANDOVER + 1) return LRESULT(wParam * 10);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// This thread waits in SendMessageW for the owner, whose handler in turn waits for this thread's
// window. If a waiting sender did not handle messages sent to its own windows, both threads would
// wait for each other forever.
TEST(SendMessage, SenderHandlesMessagesSentToItsOwnWindowsWhileWaiting) {
  g_back = NewWindow(&Answers);
  HWND front = nullptr;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    front = NewWindow(&SendsBack);
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  WaitForSingleObject(ready, INFINITE);
  EXPECT_EQ(SendMessageW(front, WM_HANDOVER, 4, 0), 41);
  PostMessageW(front, WM_CLOSE, 0, 0);
  owner.join();
  // Destroyed on the thread that created it. Answers posts no quit message, so no WM_QUIT is left
  // behind for a later test.
  DestroyWindow(g_back);
  CloseHandle(ready);
}

// Even if the second window takes the slot of the first, the handles differ. Calls with the old
// handle fail and leave the new window alone.
TEST(SendMessage, DeadAndReusedHandlesAreRefused) {
  HWND first = NewWindow(nullptr);
  ASSERT_TRUE(DestroyWindow(first));
  HWND second = NewWindow(nullptr);  // may reuse the slot
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(SendMessageW(first, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(first, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(first));
  EXPECT_TRUE(IsWindow(second));
  DestroyWindow(second);
}

}  // namespace
}  // namespace qiro::win32
