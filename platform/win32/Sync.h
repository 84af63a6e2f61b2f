// Kernel objects and synchronisation: events, waits, threads, critical
// sections, handles.
#pragma once

#include <mutex>

#include "platform/win32/Types.h"

namespace qiro::win32 {

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Closes a handle of an event, thread or process. The object lives on while
// something still waits on it or runs it.
BOOL CloseHandle(HANDLE h);

// Timeouts are real time, whatever the clock of the timers.
DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs);

// Events: manual reset stays signalled until ResetEvent; auto reset lets one
// wait through and resets. Names are not supported (must be null).
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);

// Threads. The handle is signalled when the thread has ended.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* arg);
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, void* arg, DWORD flags,
                    DWORD* threadId);
BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode);
// Starts a thread whose handle closes itself when the thread ends; -1 on
// failure. The value may be waited on only while the thread runs.
uintptr_t _beginthread(void (*start)(void* arg), unsigned stackSize, void* arg);
DWORD GetCurrentProcessId();
uint32_t GetCurrentThreadId();  // also in MessageLoopHook.h

constexpr DWORD STILL_ACTIVE = 259;

// Re-entrant lock.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

}  // namespace qiro::win32
