/*
 * Implements events, threads and waits on top of a table that maps handle values to shared
 * objects, with one state mutex guarding both. A wait looks up its handles, tries to satisfy them
 * and otherwise queues the calling thread's waiter on each object and sleeps; a change of state
 * notifies the waiters, which then start again from the lookup. In the detail section
 * RegisterHandle takes the mutex itself, while the other functions rely on the caller holding it.
 * Critical sections stand apart and use the mutex in their own structure.
 */
#include "platform/win32/Sync.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/win32/Errors.h"
#include "platform/win32/Internal.h"
#include "platform/win32/MessageLoopHook.h"

namespace qiro::win32 {
namespace {

using detail::KernelObject;
using detail::Lock;

struct HandleSlot {
  std::shared_ptr<KernelObject> object;
  // Must match the generation inside a handle, so a handle kept after closing does not reach the
  // slot's next object.
  uint32_t generation = 1;
};

struct HandleTable {
  std::vector<HandleSlot> slots;
  std::vector<uint32_t> freeSlots;
};
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives every thread
  return *table;
}

// Handle value: generation in the high half, slot index + 1 in the low half.
// Bit 61 keeps them apart from window handles and INVALID_HANDLE_VALUE.
constexpr uintptr_t kKernelTag = uintptr_t(1) << 61;

class Event : public KernelObject {
 public:
  Event(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
  bool IsSignaled() const override { return signaled_; }
  // An auto-reset event is cleared by the wait it satisfies, under the state mutex, so one Set
  // releases one wait; a manual one stays signaled until ResetEvent.
  void OnWaitSatisfied() override {
    if (!manual_) signaled_ = false;
  }
  void Set(bool on) {
    signaled_ = on;
    if (on) NotifyWaiters();
  }

 private:
  bool manual_;
  bool signaled_;
};

class ThreadObject : public KernelObject {
 public:
  bool IsSignaled() const override { return done; }
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD threadId = 0;
};

// Returns null if no thread could be started, with the handle already released. With closeWhenDone
// the thread releases its own handle at the end, so the caller must not close it.
std::shared_ptr<ThreadObject> StartThread(std::function<DWORD()> body, HANDLE* handle, bool closeWhenDone) {
  auto object = std::make_shared<ThreadObject>();
  HANDLE h = detail::RegisterHandle(object);
  *handle = h;
  try {
    std::thread([object, body = std::move(body), h, closeWhenDone] {
      {
        Lock lock(detail::StateMutex());
        object->threadId = GetCurrentThreadId();
        // Wakes CreateThread, which may be waiting for the id.
        object->NotifyWaiters();
      }
      // Runs without the state mutex, as the body may itself wait or set events.
      DWORD code = body();
      Lock lock(detail::StateMutex());
      object->exitCode = code;
      object->done = true;
      object->NotifyWaiters();
      if (closeWhenDone) detail::ReleaseHandle(h);
    }).detach();
  } catch (const std::system_error&) {
    Lock lock(detail::StateMutex());
    detail::ReleaseHandle(h);
    return nullptr;
  }
  return object;
}

// The state mutex is held from the check to the sleep, where the condition variable releases it,
// so a Set in between cannot be missed.
DWORD WaitObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs) {
  Lock lock(detail::StateMutex());
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  detail::Waiter* self = &detail::ThisThreadWaiter();
  for (;;) {
    std::vector<std::shared_ptr<KernelObject>> objects;
    // Looked up again on each pass, so a handle closed during the sleep ends the wait with
    // WAIT_FAILED. The shared pointers keep the objects alive while this thread is queued on them.
    if (!detail::CollectObjects(count, handles, objects)) return WAIT_FAILED;
    DWORD result = detail::TrySatisfy(objects, waitAll);
    if (result != WAIT_TIMEOUT) return result;
    // Comes after the try, so a timeout of 0 still takes an object that is already signaled and
    // otherwise returns without sleeping.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return WAIT_TIMEOUT;
    for (auto& o : objects) o->waiters_.push_back(self);
    if (deadline)
      self->cv.wait_until(lock, *deadline);
    else
      self->cv.wait(lock);
    // Removes every entry of this waiter, including the second one when a handle was listed twice.
    for (auto& o : objects) std::erase(o->waiters_, self);
  }
}

// A handle of another kind, such as a thread passed to SetEvent, fails like an unknown one.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE h) {
  auto object = std::dynamic_pointer_cast<T>(detail::LookupHandle(h));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

namespace detail {

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  Lock lock(StateMutex());
  HandleTable& table = Handles();
  uint32_t index;
  if (!table.freeSlots.empty()) {
    index = table.freeSlots.back();
    table.freeSlots.pop_back();
  } else {
    table.slots.emplace_back();
    // Taken after the append, so it is already one-based: the first handle has index 1 and
    // generation 1, giving 0x2000000100000001.
    index = uint32_t(table.slots.size());
  }
  HandleSlot& slot = table.slots[index - 1];
  slot.object = std::move(object);
  return reinterpret_cast<HANDLE>(kKernelTag | (uintptr_t(slot.generation) << 32) | index);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  // INVALID_HANDLE_VALUE needs its own test, as its set bits include the tag.
  if (!(v & kKernelTag) || h == INVALID_HANDLE_VALUE) return nullptr;
  uint32_t index = uint32_t(v & 0xFFFFFFFFu);
  // The mask keeps the 29 bits between the index and the tag at bit 61.
  uint32_t generation = uint32_t((v >> 32) & 0x1FFFFFFFu);
  HandleTable& table = Handles();
  if (index == 0 || index > table.slots.size()) return nullptr;
  HandleSlot& slot = table.slots[index - 1];
  if (slot.generation != generation) return nullptr;
  return slot.object;
}

bool ReleaseHandle(HANDLE h) {
  if (!LookupHandle(h)) return false;
  uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFFu);
  HandleSlot& slot = Handles().slots[index - 1];
  // Drops only the table's reference; a running thread or a waiter may still hold the object.
  slot.object.reset();
  // Steps through 1 to 0x1FFFFFFF and wraps to 1, so 0 is not used: 1 becomes 2, and 0x1FFFFFFF
  // becomes 1.
  slot.generation = (slot.generation % 0x1FFFFFFFu) + 1;
  Handles().freeSlots.push_back(index);
  return true;
}

bool CollectObjects(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<KernelObject>>& objects) {
  objects.clear();
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandle(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}

DWORD TrySatisfy(std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll) {
  // Without this, waiting for all of nothing would count as satisfied.
  if (objects.empty()) return WAIT_TIMEOUT;
  if (waitAll) {
    // Two passes, so that a failed wait for all consumes no auto-reset event.
    for (auto& o : objects)
      if (!o->IsSignaled()) return WAIT_TIMEOUT;
    for (auto& o : objects) o->OnWaitSatisfied();
    return WAIT_OBJECT_0;
  }
  // The lowest signaled index wins and only that object is consumed: if handles 1 and 2 are both
  // set, the result is WAIT_OBJECT_0 + 1.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignaled()) {
      objects[i]->OnWaitSatisfied();
      return WAIT_OBJECT_0 + DWORD(i);
    }
  }
  return WAIT_TIMEOUT;
}

}  // namespace detail

BOOL CloseHandle(HANDLE h) {
  Lock lock(detail::StateMutex());
  if (!detail::ReleaseHandle(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) { return WaitObjects(1, &h, false, timeoutMs); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitObjects(count, handles, waitAll != FALSE, timeoutMs);
}

// Named events are refused; the security argument is ignored.
HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return detail::RegisterHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE h) {
  Lock lock(detail::StateMutex());
  auto event = LookupAs<Event>(h);
  if (!event) return FALSE;
  event->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  Lock lock(detail::StateMutex());
  auto event = LookupAs<Event>(h);
  if (!event) return FALSE;
  event->Set(false);
  return TRUE;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* arg, DWORD, DWORD* threadId) {
  HANDLE h = nullptr;
  auto object = StartThread([start, arg] { return start(arg); }, &h, false);
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) {
    Lock lock(detail::StateMutex());
    detail::Waiter* self = &detail::ThisThreadWaiter();
    object->waiters_.push_back(self);
    // The new thread fills in its id, so this waits for it. The test runs before any sleep, which
    // covers a thread that got there first.
    self->cv.wait(lock, [&] { return object->threadId != 0; });
    std::erase(object->waiters_, self);
    *threadId = object->threadId;
  }
  return h;
}

// Gives STILL_ACTIVE until the thread's body has returned.
BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  Lock lock(detail::StateMutex());
  auto thread = LookupAs<ThreadObject>(h);
  if (!thread) return FALSE;
  *exitCode = thread->exitCode;
  return TRUE;
}

// The exit code is 0, and the returned handle stops being valid once the thread ends, which may be
// before the caller uses it.
uintptr_t _beginthread(void (*start)(void*), unsigned, void* arg) {
  HANDLE h = nullptr;
  auto object = StartThread(
      [start, arg]() -> DWORD {
        start(arg);
        return 0;
      },
      &h, true);
  return object ? reinterpret_cast<uintptr_t>(h) : uintptr_t(-1);
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

// Nothing to do in either call, since the mutex is a member that lives and dies with the
// structure.
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

}  // namespace qiro::win32
