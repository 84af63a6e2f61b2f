// Shared state of the layer's modules (not a public header).
//
// One process-wide mutex guards queues, windows, timers and kernel objects:
// that keeps cross-thread sends, waits on several objects and window
// destruction simple to reason about. Every blocking wait uses the waiting
// thread's own condition variable, registered with what it waits for.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Types.h"

namespace qiro::win32::detail {

std::mutex& StateMutex();
using Lock = std::unique_lock<std::mutex>;

struct Waiter {
  std::condition_variable cv;
};
// The calling thread's waiter; lives as long as the thread.
Waiter& ThisThreadWaiter();

// A waitable object behind a HANDLE. State changes under StateMutex().
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual bool IsSignaled() const = 0;
  // Called when a wait is satisfied by this object (auto-reset events).
  virtual void OnWaitSatisfied() {}
  // Wakes every waiting thread; call with StateMutex() held.
  void NotifyWaiters() {
    for (Waiter* w : waiters_) w->cv.notify_all();
  }
  std::vector<Waiter*> waiters_;
};

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// Looks up `count` handles; false (ERROR_INVALID_HANDLE) when one is bad.
bool CollectObjects(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>& objects);
// WAIT_OBJECT_0 + index when the wait is satisfied now (consuming auto-reset
// state), else WAIT_TIMEOUT.
DWORD TrySatisfy(std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);  // lock held by the caller
bool ReleaseHandle(HANDLE h);                          // lock held by the caller

// Wakes every thread waiting for its queue (the virtual clock moved).
void NotifyAllQueues();

// Clock access for timers: current tick in ms and whether it is virtual.
ULONGLONG ClockTick();
bool ClockIsVirtual();

}  // namespace qiro::win32::detail
