// Windows: procedures and subclassing, close and destroy, thread messages,
// FindWindowW in this process and across processes, the pump hook.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TestSupport.h"
#include "platform/win32/tests/TempRoot.h"

// Exercises windows and message queues from creation to the end of the loop. The first tests send
// messages through a replaced procedure and check posting and ownership; the next look windows up
// by name, also while a spawned fixture process holds one. The last group installs a callback with
// SetThreadPumpHook and checks when message calls and waits run it. Queues and hooks belong to a
// thread that many of the tests share, so a message or hook left behind would disturb the next
// test.
extern char** environ;

namespace qiro::win32 {
namespace {

HWND NewWindow(LPCWSTR name = nullptr) {
  return CreateWindowExW(0, u"STATIC", name, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

std::vector<UINT> g_seen;
WNDPROC g_previous = nullptr;

// Records the message, then hands it to the procedure it replaced, so g_previous must be set
// before a message arrives. The quit is posted on WM_DESTROY, which ends the loop only once the
// window is really going.
LRESULT Subclassed(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(msg);
  if (msg == WM_DESTROY) PostQuitMessage(7);
  return CallWindowProcW(g_previous, hwnd, msg, wParam, lParam);
}

TEST(Window, CloseDestroysThroughTheDefaultProcedureAndEndsTheLoop) {
  g_seen.clear();
  HWND hwnd = NewWindow(u"Main");
  g_previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclassed)));
  EXPECT_EQ(g_previous, &DefWindowProcW);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclassed));

  // The default procedure answers WM_CLOSE by destroying the window, which sends WM_DESTROY within
  // the same dispatch. The quit posted there ends the loop, so its body runs once and the last
  // wParam is the exit code 7.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  MSG msg;
  int loops = 0;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
    ++loops;
  }
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, OnlyTheStaticClassExistsAndOnlyTheOwnerDestroys) {
  EXPECT_EQ(CreateWindowExW(0, u"BUTTON", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  HWND hwnd = CreateWindowExW(0, u"static", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  BOOL destroyed = TRUE;
  // Starting from TRUE, the flag can only become false through the refused call on the other
  // thread.
  std::thread([&] { destroyed = DestroyWindow(hwnd); }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(Window, PostWithoutWindowIsAThreadMessage) {
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER + 5, 1, 2));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, WM_USER + 5);
  // Without a window there is no procedure to call, so the dispatch returns 0.
  EXPECT_EQ(DispatchMessageW(&msg), 0);

  DWORD self = GetCurrentThreadId();
  std::thread([&] { EXPECT_TRUE(PostThreadMessageW(self, WM_USER + 6, 3, 4)); }).join();
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 6);
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(Window, DestroyDropsPostedMessagesOfThatWindowOnly) {
  HWND a = NewWindow();
  HWND b = NewWindow();
  // Posted ahead of the message for b, so if it survived, the peek below would return it first.
  PostMessageW(a, WM_USER, 1, 0);
  PostMessageW(b, WM_USER, 2, 0);
  DestroyWindow(a);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(b);
}

TEST(FindWindow, FindsNamedWindowsOfThisProcessWithoutCase) {
  // Gives the test its own space of window names, so that a window of the same name elsewhere
  // cannot be found.
  testing::TempRoot root;
  HWND hwnd = NewWindow(u"QiroOPCServiceMain");
  EXPECT_EQ(FindWindowW(u"STATIC", u"QiroOPCServiceMain"), hwnd);
  EXPECT_EQ(FindWindowW(u"static", u"qiroopcservicemain"), hwnd);
  EXPECT_EQ(FindWindowW(u"STATIC", u"Other"), nullptr);
  DestroyWindow(hwnd);
  EXPECT_EQ(FindWindowW(u"STATIC", u"QiroOPCServiceMain"), nullptr);
}

// The write end keeps the process alive: closing it gives the fixture end of input and lets it
// exit. Whoever receives a Child has to close it and then wait for the pid.
struct Child {
  pid_t pid = -1;
  int stdinWrite = -1;
};

// Starts the fixture holding a named window and waits for its "ready".
Child StartWindowHolder(const char* name) {
  int toChild[2], fromChild[2];
  EXPECT_EQ(pipe(toChild), 0);
  EXPECT_EQ(pipe(fromChild), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  // The child must not inherit the write end of its own input, or it would never see the end of
  // input after the parent closes its copy.
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  std::string program = testing::ProgramFolder() + "/qiro_win32_window_fixture";
  char* argv[] = {program.data(), const_cast<char*>(name), nullptr};
  Child child;
  // The child gets this process's environment and with it QIRO_ROOT, so the TempRoot has to exist
  // before the start.
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // With this copy left open, the read below would block forever if the child died early, instead
  // of reporting the end of the pipe.
  close(fromChild[1]);
  char ready[6] = {};
  // The fixture prints only after creating its window, so a lookup after this read cannot come too
  // early.
  EXPECT_EQ(read(fromChild[0], ready, 5), 5);
  EXPECT_STREQ(ready, "ready");
  close(fromChild[0]);
  child.stdinWrite = toChild[1];
  return child;
}

TEST(FindWindow, SeesANamedWindowOfAnotherProcessUntilThatProcessEnds) {
  testing::TempRoot root;
  EXPECT_EQ(FindWindowW(u"STATIC", u"QiroOPCServiceMain"), nullptr);
  Child child = StartWindowHolder("QiroOPCServiceMain");
  HWND found = FindWindowW(u"STATIC", u"QiroOPCServiceMain");
  EXPECT_NE(found, nullptr);
  EXPECT_TRUE(IsWindow(found));
  EXPECT_FALSE(PostMessageW(found, WM_CLOSE, 0, 0));  // only says it exists
  EXPECT_EQ(FindWindowW(u"STATIC", u"Something else"), nullptr);

  close(child.stdinWrite);
  int status = 0;
  // Besides reaping the child, this makes sure it has ended. The fixture never destroys its
  // window, so the lookup has to notice by itself that the owner is gone.
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_EQ(FindWindowW(u"STATIC", u"QiroOPCServiceMain"), nullptr);
  EXPECT_FALSE(IsWindow(found));
}

TEST(FindWindow, EachRootIsItsOwnNamespace) {
  Child child;
  {
    testing::TempRoot first;
    child = StartWindowHolder("Shared name");
    EXPECT_NE(FindWindowW(u"STATIC", u"Shared name"), nullptr);
    // Points QIRO_ROOT at another folder while the child keeps its window under the first one.
    testing::TempRoot second;
    EXPECT_EQ(FindWindowW(u"STATIC", u"Shared name"), nullptr);
  }
  close(child.stdinWrite);
  waitpid(child.pid, nullptr, 0);
}

// ---- the pump hook --------------------------------------------------------

struct PumpState {
  // The counters are atomic because the test thread and the looping thread both use them.
  std::atomic<int> calls{0};
  std::atomic<bool> quitRequested{false};
  HANDLE firstCall = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~PumpState() { CloseHandle(firstCall); }
};

bool Pump(void* ctx) {
  auto* state = static_cast<PumpState*>(ctx);
  if (++state->calls == 1) SetEvent(state->firstCall);
  // The exchange takes the request, so each one posts a single quit. The quit goes to the thread
  // running the hook, whose loop is meant to end.
  if (state->quitRequested.exchange(false)) {
    PostQuitMessage(42);
    return true;
  }
  return false;
}

TEST(PumpHook, WakeRunsThePumpOfAThreadBlockedInGetMessage) {
  PumpState state;
  std::atomic<DWORD> loopThread{0};
  int exitCode = -1;
  std::thread loop([&] {
    // Stored before the hook is installed. The test reads it only after the first hook call, so it
    // cannot see 0.
    loopThread = GetCurrentThreadId();
    SetThreadPumpHook(&Pump, &state);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    exitCode = int(msg.wParam);
    SetThreadPumpHook(nullptr, nullptr);
  });
  WaitForSingleObject(state.firstCall, INFINITE);  // inside GetMessageW
  // Set before the wake-up; in the other order the pump could run, find no request and let the
  // thread go back to sleep.
  state.quitRequested = true;                      // the "incoming call" that only the pump runs
  EXPECT_TRUE(WakeThreadQueue(loopThread));
  loop.join();
  EXPECT_EQ(exitCode, 42);
  EXPECT_FALSE(WakeThreadQueue(loopThread));  // its queue ended with it
}

TEST(PumpHook, PeekAndWaitsCallThePump) {
  PumpState state;
  SetThreadPumpHook(&Pump, &state);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(state.calls.load(), 1);
  state.quitRequested = true;
  // The pump runs before the queue is examined, so its message is returned by the very same call.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // what the pump posted
  EXPECT_EQ(msg.message, WM_QUIT);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state.quitRequested = true;
  // The event is never signalled, so only the quit posted by the pump can end this wait. A result
  // one past the single handle means that a message is waiting.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // Takes the quit off the queue so that it does not end a later test's loop.
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  // The hook refers to a local object and has to be removed before that object is destroyed.
  SetThreadPumpHook(nullptr, nullptr);
  CloseHandle(never);
}

}  // namespace
}  // namespace qiro::win32
