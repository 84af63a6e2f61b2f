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

// For a thread whose loop is not GetMessageW (a toolkit's event loop): called
// whenever the calling thread's queue gets work (a wake, a post, a send from
// another thread), from the thread that gave it. It runs with this layer's
// lock held, so it must only signal the loop (which then drains the queue
// with PeekMessageW), never call into this layer. nullptr clears.
using WakeFn = void (*)(void* ctx);
void SetThreadWakeHook(WakeFn wake, void* ctx);

// The calling thread's id (the kernel's thread id); the id both layers use.
uint32_t GetCurrentThreadId();

}  // namespace qiro::win32
