// How the COM runtime's apartment queue joins a thread's message loop.
#pragma once

#include <cstdint>

namespace qiro::win32 {

// Runs pending incoming calls of the thread's apartment; true when it ran any.
using PumpFn = bool (*)(void* ctx);

// Per calling thread (nullptr clears). GetMessageW, PeekMessageW and
// MsgWaitForMultipleObjects on that thread call pump(ctx) before they look at
// the window-message queue and every time the thread is woken. The pump runs
// without any lock of this layer held, so it may send and post messages.
void SetThreadPumpHook(PumpFn pump, void* ctx);

// Thread-safe: wakes thread `threadId` when it is blocked in GetMessageW or a
// wait that pumps, so that it calls its pump hook. A wake that arrives while
// the thread is busy is kept and consumed by its next wait. False for a
// thread that has no message queue.
bool WakeThreadQueue(uint32_t threadId);

// The calling thread's id (the kernel's thread id); the id both layers use.
uint32_t GetCurrentThreadId();

}  // namespace qiro::win32
