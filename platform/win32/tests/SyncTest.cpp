// Events, waits, threads, critical sections and handle checks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/Errors.h"
#include "platform/win32/Sync.h"

namespace qiro::win32 {
namespace {

// Each test brings its own handles into a known state and reads that state back through a wait.
// Most of these waits use a zero timeout, which turns them into a query that cannot block. Where a
// second thread is involved, the test waits without limit or joins it, so the results do not hang
// on timing. Only g_started is shared, and the test that reads it resets it first.
TEST(Event, ManualResetStaysSignalledAutoResetLetsOneThrough) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

  HANDLE both[] = {manual, automatic};
  SetEvent(automatic);
  // Only the second handle is signalled, so the result carries index 1. The wait also uses up the
  // automatic event, which is why it is set again below.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);  // not consumed by the failed wait-all
  SetEvent(manual);
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(automatic);
}

TEST(Event, SetFromAnotherThreadWakesAWaiter) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] { SetEvent(event); });
  // Either thread may run first, because an early signal stays set until a wait takes it.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

// Hands the integer packed into the pointer back as the exit code, so an argument of 17 ends the
// thread with 17.
DWORD ReturnArgument(void* arg) { return DWORD(reinterpret_cast<uintptr_t>(arg)); }

TEST(Thread, HandleSignalsAtTheEndAndKeepsTheExitCode) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &ReturnArgument, reinterpret_cast<void*>(uintptr_t(17)), 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 17u);
  EXPECT_TRUE(CloseHandle(thread));
}

std::atomic<int> g_started{0};
void CountStart(void* event) {
  // The count goes up before the event is set, so the woken test is sure to read 1.
  ++g_started;
  SetEvent(static_cast<HANDLE>(event));
}

TEST(Thread, BeginThreadRunsTheFunction) {
  g_started = 0;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(_beginthread(&CountStart, 0, done), uintptr_t(-1));
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(g_started.load(), 1);
  CloseHandle(done);
}

TEST(Handle, ClosedAndForeignHandlesAreRefused) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  HANDLE reused = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);  // the slot's new object stays apart
  EXPECT_EQ(WaitForSingleObject(reused, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(SetEvent(INVALID_HANDLE_VALUE));
  CloseHandle(reused);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // same thread again
  // Starts as TRUE so that the FALSE expected below has to come from the other thread's attempt.
  BOOL otherGot = TRUE;
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  // The section is free only after the second leave matches the second enter.
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&cs);
    if (otherGot) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&cs);
}

}  // namespace
}  // namespace qiro::win32
