/*
 * Emulates window messaging on one process-wide mutex: each window belongs to the queue of the
 * thread that created it, and that thread handles its messages. Posting appends to the owner's
 * queue, from which GetMessageW takes messages for DispatchMessageW to run. A send within the
 * thread calls the procedure directly; a send across threads queues a shared record and blocks
 * until it is answered. Window procedures and pump hooks run with the mutex released, so whatever
 * was looked up before such a call must be checked again after it.
 */
#include "platform/win32/Messages.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Internal.h"
#include "platform/win32/MessageLoopHook.h"
#include "platform/win32/NamedWindows.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TestSupport.h"

namespace qiro::win32 {
namespace detail {

std::mutex& StateMutex() {
  static std::mutex* mutex = new std::mutex;  // outlives every thread
  return *mutex;
}

}  // namespace detail

namespace {

using detail::Lock;
using detail::Waiter;

// A send across threads, shared by the sender and the receiving queue. It goes from Pending to
// Taken when the owner pops it and to Done when answered; if the window or its thread goes first,
// it passes straight from Pending to Done with result 0.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  Waiter* sender;
  LRESULT result = 0;
  enum class State { Pending, Taken, Done } state = State::Pending;
};

struct Queue {
  DWORD threadId = 0;
  Waiter* waiter = nullptr;  // the owner thread's
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  bool wake = false;
  PumpFn pump = nullptr;
  void* pumpCtx = nullptr;
  WakeFn wakeHook = nullptr;
  void* wakeCtx = nullptr;
};

// Tells the owner thread that its queue has work: its wait, or its loop's
// wake hook.
void Notify(Queue& q) {
  q.waiter->cv.notify_all();
  if (q.wakeHook) q.wakeHook(q.wakeCtx);
}

struct Timer {
  UINT period;
  ULONGLONG due;
};

struct Window {
  HWND handle = nullptr;
  Queue* queue = nullptr;
  std::u16string className;
  std::u16string name;
  bool hasName = false;
  WNDPROC proc = DefWindowProcW;
  LONG_PTR userData = 0;
  std::map<UINT_PTR, Timer> timers;
  int nameLock = -1;
  // Set while WM_DESTROY runs: Find still returns the window, but FindLive does not, so nothing
  // new can be posted to it and only its own thread can still send to it.
  bool destroying = false;
};

// The generation is part of the handle and changes when the window is freed, so an old handle does
// not match a later window in the same slot.
struct Slot {
  std::shared_ptr<Window> window;
  uint32_t generation = 1;
};

// Handles of windows of other processes found by FindWindowW: they only say
// that the window exists.
constexpr uintptr_t kForeignTag = uintptr_t(1) << 62;

struct WindowSystem {
  std::vector<Slot> slots;
  std::vector<uint32_t> freeSlots;
  std::unordered_map<DWORD, Queue*> queues;
  std::vector<std::pair<std::u16string, std::u16string>> foreign;
  bool recording = false;
  std::vector<test::HandledMessage> record;
};

WindowSystem& System() {
  static WindowSystem* system = new WindowSystem;  // outlives every thread
  return *system;
}

// Needs StateMutex() held: the sender tests state under it before sleeping, so the notify cannot
// fall between its test and its wait.
void ReleaseSender(SentMessage& sm, LRESULT result) {
  sm.result = result;
  sm.state = SentMessage::State::Done;
  sm.sender->cv.notify_all();
}

void FreeWindow(Window& w);

// Per-thread state: the waiter and, once asked for, the message queue.
struct ThreadState {
  Waiter waiter;
  std::unique_ptr<Queue> queue;
  DWORD threadId = GetCurrentThreadId();

  // FreeWindow uses the window's queue, so the windows go first, without a WM_DESTROY. Senders
  // still in the queue get 0, and the map entry is erased under the lock before the queue itself
  // is deleted, so other threads cannot look up a dead queue.
  ~ThreadState() {
    if (!queue) return;
    Lock lock(detail::StateMutex());
    WindowSystem& sys = System();
    // Windows die with their thread; nothing of theirs runs any more.
    for (auto& slot : sys.slots)
      if (slot.window && slot.window->queue == queue.get()) FreeWindow(*slot.window);
    for (auto& sm : queue->sent) ReleaseSender(*sm, 0);
    sys.queues.erase(threadId);
  }
};
thread_local ThreadState t_thread;

// Creates the calling thread's queue on first use. The Lock parameter is unused; it makes callers
// show that they hold StateMutex(), which guards the queue map.
Queue& OwnQueue(Lock&) {
  if (!t_thread.queue) {
    t_thread.queue = std::make_unique<Queue>();
    t_thread.queue->threadId = t_thread.threadId;
    t_thread.queue->waiter = &t_thread.waiter;
    System().queues[t_thread.threadId] = t_thread.queue.get();
  }
  return *t_thread.queue;
}

uintptr_t HandleValue(HWND h) { return reinterpret_cast<uintptr_t>(h); }

// The low 32 bits are the slot index plus one and the 29 bits above them the generation:
// 0x500000002 is slots[1] in generation 5. Index 0 is refused, so a null handle finds nothing.
// Call with StateMutex() held; the shared pointer keeps the window alive once the lock is
// released.
std::shared_ptr<Window> Find(HWND hwnd) {
  uintptr_t v = HandleValue(hwnd);
  if (v & kForeignTag) return nullptr;
  uint32_t index = uint32_t(v & 0xFFFFFFFFu);
  uint32_t generation = uint32_t((v >> 32) & 0x1FFFFFFFu);
  WindowSystem& sys = System();
  if (index == 0 || index > sys.slots.size()) return nullptr;
  Slot& slot = sys.slots[index - 1];
  if (slot.generation != generation || !slot.window) return nullptr;
  return slot.window;
}

// A window that still takes messages (not being destroyed).
std::shared_ptr<Window> FindLive(HWND hwnd) {
  auto w = Find(hwnd);
  return (w && !w->destroying) ? w : nullptr;
}

bool OwnedByThisThread(const Window& w) { return w.queue == t_thread.queue.get(); }

// Call with StateMutex() held. Messages for the window are dropped and waiting senders answered
// with 0, because after this its handle no longer resolves.
void FreeWindow(Window& w) {
  WindowSystem& sys = System();
  uintptr_t v = HandleValue(w.handle);
  uint32_t index = uint32_t(v & 0xFFFFFFFFu);
  w.timers.clear();
  std::erase_if(w.queue->posted, [&](const MSG& m) { return m.hwnd == w.handle; });
  std::erase_if(w.queue->sent, [&](const std::shared_ptr<SentMessage>& sm) {
    if (sm->hwnd != w.handle) return false;
    ReleaseSender(*sm, 0);
    return true;
  });
  detail::UnlockWindowName(w.nameLock);
  w.nameLock = -1;
  Slot& slot = sys.slots[index - 1];
  slot.window.reset();  // `w` may die here
  // Runs from 1 to 0x1FFFFFFF and then back to 1, since the remainder at the top value is 0. It
  // thus fits the 29 bits that Find reads and stays clear of kForeignTag.
  slot.generation = (slot.generation % 0x1FFFFFFFu) + 1;
  sys.freeSlots.push_back(index);
}

void Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
  WindowSystem& sys = System();
  if (sys.recording) sys.record.push_back({hwnd, message, wParam, lParam, sent, detail::ClockTick()});
}

// Runs one message sent from another thread, if any. Unlocks around the call.
bool HandleOneSent(Lock& lock, Queue& q) {
  if (q.sent.empty()) return false;
  std::shared_ptr<SentMessage> sm = q.sent.front();
  q.sent.pop_front();
  sm->state = SentMessage::State::Taken;
  LRESULT result = 0;
  if (auto w = Find(sm->hwnd)) {
    WNDPROC proc = w->proc;
    Record(sm->hwnd, sm->message, sm->wParam, sm->lParam, true);
    lock.unlock();
    result = proc(sm->hwnd, sm->message, sm->wParam, sm->lParam);
    lock.lock();
  }
  ReleaseSender(*sm, result);
  return true;
}

void RunPump(Queue& q, Lock& lock) {
  PumpFn pump = q.pump;
  void* ctx = q.pumpCtx;
  if (!pump) return;
  lock.unlock();
  pump(ctx);
  lock.lock();
}

bool Matches(HWND msgHwnd, UINT message, HWND filter, UINT min, UINT max) {
  if (filter && msgHwnd != filter) return false;
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// The due timer of the queue's windows with the earliest due time.
std::pair<Window*, std::map<UINT_PTR, Timer>::iterator> DueTimer(Queue& q, HWND filter, UINT min, UINT max,
                                                                 ULONGLONG now) {
  Window* best = nullptr;
  std::map<UINT_PTR, Timer>::iterator bestIt;
  if (!Matches(filter, WM_TIMER, filter, min, max)) return {nullptr, bestIt};
  for (auto& slot : System().slots) {
    Window* w = slot.window.get();
    if (!w || w->queue != &q || (filter && w->handle != filter)) continue;
    for (auto it = w->timers.begin(); it != w->timers.end(); ++it) {
      if (it->second.due > now) continue;
      // With timers due at 120 and 100 and the clock at 130, the one due at 100 wins. On a tie the
      // first found stays, by slot and then by id.
      if (!best || it->second.due < bestIt->second.due) {
        best = w;
        bestIt = it;
      }
    }
  }
  return {best, bestIt};
}

std::optional<ULONGLONG> NextTimerDue(Queue& q) {
  std::optional<ULONGLONG> next;
  for (auto& slot : System().slots) {
    Window* w = slot.window.get();
    if (!w || w->queue != &q) continue;
    for (auto& [id, t] : w->timers)
      if (!next || t.due < *next) next = t.due;
  }
  return next;
}

// Posted messages, then WM_QUIT, then a due timer.
bool TakeMessage(Queue& q, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
  ULONGLONG now = detail::ClockTick();
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(it->hwnd, it->message, filter, min, max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // The filter does not apply to WM_QUIT, so a filtered loop ends too.
  if (q.quit) {
    *out = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, DWORD(now), {}};
    if (remove) q.quit = false;
    return true;
  }
  auto [w, it] = DueTimer(q, filter, min, max, now);
  if (!w) return false;
  *out = MSG{w->handle, WM_TIMER, it->first, 0, DWORD(now), {}};
  // Counted from now, not from the old due time: a timer with period 100 that was due at 1000 but
  // is taken at 1350 is next due at 1450, so missed ticks do not come in a burst.
  if (remove) it->second.due = now + it->second.period;
  return true;
}

bool HasInput(Queue& q) {
  MSG ignored;
  return !q.sent.empty() || TakeMessage(q, nullptr, 0, 0, false, &ignored);
}

// Waits for the queue (and the given objects) until notified or until the
// next timer is due on the real clock, at most until `deadline`.
void WaitForQueue(Lock& lock, Queue& q, std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto until = deadline;
  if (!detail::ClockIsVirtual()) {
    if (auto due = NextTimerDue(q)) {
      ULONGLONG now = detail::ClockTick();
      // Turns a tick into a steady_clock time: due at 1500 with the tick at 1200 gives 300 ms from
      // now, and an overdue timer gives no wait.
      auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(*due > now ? *due - now : 0);
      if (!until || at < *until) until = at;
    }
  }
  // The wait may also end spuriously and does not say why it ended, so callers test their
  // conditions again in a loop.
  if (until)
    q.waiter->cv.wait_until(lock, *until);
  else
    q.waiter->cv.wait(lock);
}

UINT ClampPeriod(UINT ms) { return std::clamp<UINT>(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM); }

// Queues the message for the window's thread and sleeps until it is Done. Unless SMTO_BLOCK is
// set, messages sent to this thread are handled meanwhile, so two threads that send to each other
// do not block each other forever. *ok is false only when the message was withdrawn after the
// timeout.
LRESULT SendToOtherThread(Lock& lock, const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam,
                          UINT flags, std::optional<UINT> timeoutMs, bool* ok) {
  Queue& own = OwnQueue(lock);
  auto sm = std::make_shared<SentMessage>(SentMessage{w->handle, msg, wParam, lParam, own.waiter});
  // Used again only while sm is Pending. Then sm is still in this queue, and a thread that exits
  // marks its queued messages Done before its queue is deleted, so the pointer is valid there.
  Queue* target = w->queue;
  target->sent.push_back(sm);
  Notify(*target);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeoutMs);
  while (sm->state != SentMessage::State::Done) {
    if (!(flags & SMTO_BLOCK) && HandleOneSent(lock, own)) continue;
    // The deadline counts only while the message is Pending: with a timeout of 50 ms and a
    // procedure that starts after 10 ms and runs for 200 ms, the sender returns after about 210 ms
    // with the result.
    if (sm->state == SentMessage::State::Pending && deadline) {
      if (own.waiter->cv.wait_until(lock, *deadline) == std::cv_status::timeout &&
          sm->state == SentMessage::State::Pending) {
        // Still queued: withdraw it, so that it is never handled after we left.
        std::erase(target->sent, sm);
        *ok = false;
        SetLastError(ERROR_TIMEOUT);
        return 0;
      }
    } else if (sm->state != SentMessage::State::Done) {
      own.waiter->cv.wait(lock);
    }
  }
  *ok = true;
  return sm->result;
}

}  // namespace

// ---- hook -----------------------------------------------------------------

uint32_t GetCurrentThreadId() {
  // Trivially destructible, so it stays readable in late thread-exit code.
  static thread_local uint32_t id = 0;
  if (!id) id = uint32_t(syscall(SYS_gettid));
  return id;
}

void SetThreadPumpHook(PumpFn pump, void* ctx) {
  Lock lock(detail::StateMutex());
  Queue& q = OwnQueue(lock);
  q.pump = pump;
  q.pumpCtx = pump ? ctx : nullptr;
}

void SetThreadWakeHook(WakeFn wake, void* ctx) {
  Lock lock(detail::StateMutex());
  Queue& q = OwnQueue(lock);
  q.wakeHook = wake;
  q.wakeCtx = wake ? ctx : nullptr;
}

bool WakeThreadQueue(uint32_t threadId) {
  Lock lock(detail::StateMutex());
  auto it = System().queues.find(threadId);
  if (it == System().queues.end()) return false;
  // Set under the lock before the notify: a thread that is busy in its pump finds the flag before
  // it would sleep and goes round again.
  it->second->wake = true;
  Notify(*it->second);
  return true;
}

namespace detail {

Waiter& ThisThreadWaiter() { return t_thread.waiter; }

// Takes no lock itself, so the caller must hold StateMutex(). Wake hooks are not called; only
// waits in this layer are woken.
void NotifyAllQueues() {
  for (auto& [id, q] : System().queues) q->waiter->cv.notify_all();
}

}  // namespace detail

// ---- windows --------------------------------------------------------------

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD, int, int, int, int, HWND, void*, HINSTANCE,
                     void*) {
  if (!className || !text::EqualsNoCase(className, kStaticClass)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto w = std::make_shared<Window>();
  w->className = kStaticClass;
  if (windowName) {
    w->name = windowName;
    w->hasName = true;
    w->nameLock = detail::LockWindowName(w->className, w->name);
  }
  Lock lock(detail::StateMutex());
  WindowSystem& sys = System();
  w->queue = &OwnQueue(lock);
  uint32_t index;
  if (!sys.freeSlots.empty()) {
    index = sys.freeSlots.back();
    sys.freeSlots.pop_back();
  } else {
    sys.slots.emplace_back();
    // The new size is the one-based index of the added slot: the first window gets index 1,
    // generation 1 and so handle 0x100000001.
    index = uint32_t(sys.slots.size());
  }
  Slot& slot = sys.slots[index - 1];
  slot.window = w;
  w->handle = reinterpret_cast<HWND>((uintptr_t(slot.generation) << 32) | index);
  return w->handle;
}

BOOL DestroyWindow(HWND hwnd) {
  Lock lock(detail::StateMutex());
  auto w = Find(hwnd);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!OwnedByThisThread(*w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Set before the lock is released, so a DestroyWindow call from the WM_DESTROY handler fails
  // instead of recursing.
  w->destroying = true;
  w->timers.clear();
  std::erase_if(w->queue->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(w->queue->sent, [&](const std::shared_ptr<SentMessage>& sm) {
    if (sm->hwnd != hwnd) return false;
    ReleaseSender(*sm, 0);
    return true;
  });
  WNDPROC proc = w->proc;
  lock.unlock();
  proc(hwnd, WM_DESTROY, 0, 0);
  lock.lock();
  // The lock was released during WM_DESTROY, so the slot is freed only if the handle still names
  // this same window.
  if (Find(hwnd) == w) FreeWindow(*w);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Lock lock(detail::StateMutex());
  uintptr_t v = HandleValue(hwnd);
  if (v & kForeignTag) {
    size_t index = v & ~kForeignTag;
    auto& foreign = System().foreign;
    if (index >= foreign.size()) return FALSE;
    // Copies, because foreign may grow and move its elements once the lock is released.
    auto [cls, name] = foreign[index];
    lock.unlock();
    return detail::IsWindowNameLocked(cls, name) ? TRUE : FALSE;
  }
  return Find(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Lock lock(detail::StateMutex());
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = DWORD(getpid());
  return w->queue->threadId;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  std::u16string cls = className ? className : u"";
  Lock lock(detail::StateMutex());
  WindowSystem& sys = System();
  for (auto& slot : sys.slots) {
    Window* w = slot.window.get();
    if (!w || w->destroying) continue;
    if (className && !text::EqualsNoCase(w->className, cls)) continue;
    // A window created with a null name does not match any name, even an empty one.
    if (windowName && !(w->hasName && text::EqualsNoCase(w->name, windowName))) continue;
    return w->handle;
  }
  // Other processes publish only windows that have both a class and a name.
  if (className && windowName) {
    std::u16string name = windowName;
    lock.unlock();
    if (detail::IsWindowNameLocked(cls, name)) {
      lock.lock();
      // An entry already listed is reused, so finding the same window again gives the same handle.
      for (size_t i = 0; i < sys.foreign.size(); ++i)
        if (text::EqualsNoCase(sys.foreign[i].first, cls) && text::EqualsNoCase(sys.foreign[i].second, name))
          return reinterpret_cast<HWND>(kForeignTag | i);
      sys.foreign.emplace_back(cls, name);
      return reinterpret_cast<HWND>(kForeignTag | (sys.foreign.size() - 1));
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Lock lock(detail::StateMutex());
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // Takes effect from the next message; a call already running finishes in the old procedure.
      w->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_USERDATA:
      previous = w->userData;
      w->userData = value;
      return previous;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Lock lock(detail::StateMutex());
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(w->proc);
  if (index == GWLP_USERDATA) return w->userData;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Must be called without StateMutex() held, because WM_CLOSE leads to DestroyWindow, which locks
// it.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

// ---- messages -------------------------------------------------------------

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  Lock lock(detail::StateMutex());
  // The -1 for an unknown window is not FALSE, so a loop that only tests for FALSE would keep
  // running.
  if (hwnd && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue& q = OwnQueue(lock);
  for (;;) {
    // Cleared before the pump runs: a wake that arrives during the pump or a handler then stays
    // set and brings another round, where clearing it later would lose it.
    q.wake = false;
    RunPump(q, lock);
    while (HandleOneSent(lock, q)) {}
    if (TakeMessage(q, hwnd, filterMin, filterMax, true, msg)) return msg->message != WM_QUIT;
    // From this test until the wait the lock stays held, so work cannot arrive unseen in between.
    if (q.wake || !q.sent.empty()) continue;
    WaitForQueue(lock, q, std::nullopt);
  }
}

// Even without PM_REMOVE the pump and messages sent from other threads are run. WM_QUIT counts as
// a message here and gives TRUE.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  Lock lock(detail::StateMutex());
  Queue& q = OwnQueue(lock);
  q.wake = false;
  RunPump(q, lock);
  while (HandleOneSent(lock, q)) {}
  return TakeMessage(q, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  Lock lock(detail::StateMutex());
  auto w = Find(msg->hwnd);
  if (!w || !OwnedByThisThread(*w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WNDPROC proc = w->proc;
  Record(msg->hwnd, msg->message, msg->wParam, msg->lParam, false);
  lock.unlock();
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Lock lock(detail::StateMutex());
  Queue* q;
  if (!hwnd) {
    q = &OwnQueue(lock);
  } else {
    auto w = FindLive(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = w->queue;
  }
  q->posted.push_back(MSG{hwnd, msg, wParam, lParam, DWORD(detail::ClockTick()), {}});
  Notify(*q);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  Lock lock(detail::StateMutex());
  // A thread has no entry before OwnQueue has run on it, so posting to a thread that has just
  // started can fail.
  auto it = System().queues.find(threadId);
  if (it == System().queues.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  it->second->posted.push_back(MSG{nullptr, msg, wParam, lParam, DWORD(detail::ClockTick()), {}});
  Notify(*it->second);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Lock lock(detail::StateMutex());
  Queue& q = OwnQueue(lock);
  // No notify is needed, since the flag belongs to the calling thread, which is not waiting now.
  q.quit = true;
  q.quitCode = exitCode;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Lock lock(detail::StateMutex());
  auto w = FindLive(hwnd);
  if (!w) {
    w = Find(hwnd);  // a window may still talk to itself while it is destroyed
    if (!w || !OwnedByThisThread(*w)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  if (OwnedByThisThread(*w)) {
    WNDPROC proc = w->proc;
    Record(hwnd, msg, wParam, lParam, true);
    lock.unlock();
    return proc(hwnd, msg, wParam, lParam);
  }
  bool ok = false;
  return SendToOtherThread(lock, w, msg, wParam, lParam, SMTO_NORMAL, std::nullopt, &ok);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result) {
  Lock lock(detail::StateMutex());
  auto w = FindLive(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT r;
  // On the owning thread the call is direct, and flags and timeoutMs have no effect.
  if (OwnedByThisThread(*w)) {
    WNDPROC proc = w->proc;
    Record(hwnd, msg, wParam, lParam, true);
    lock.unlock();
    r = proc(hwnd, msg, wParam, lParam);
  } else {
    bool ok = false;
    r = SendToOtherThread(lock, w, msg, wParam, lParam, flags, timeoutMs, &ok);
    if (!ok) return 0;
  }
  if (result) *result = DWORD_PTR(r);
  return 1;
}

// ---- timers ---------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock lock(detail::StateMutex());
  auto w = FindLive(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!OwnedByThisThread(*w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  UINT period = ClampPeriod(elapseMs);
  // Setting an id that is already in use replaces its timer and starts the period anew.
  w->timers[id] = Timer{period, detail::ClockTick() + period};
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  Lock lock(detail::StateMutex());
  auto w = Find(hwnd);
  // The erase comes last, so only the owner's timer is removed. TakeMessage builds WM_TIMER from
  // this map when it is asked, so no tick is left in the queue afterwards.
  if (!w || !OwnedByThisThread(*w) || w->timers.erase(id) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// ---- waits ----------------------------------------------------------------

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask) {
  Lock lock(detail::StateMutex());
  Queue& q = OwnQueue(lock);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    q.wake = false;
    RunPump(q, lock);
    // Collected anew each round, because the pump ran unlocked and may have closed a handle; the
    // shared pointers keep the objects alive during the wait.
    std::vector<std::shared_ptr<detail::KernelObject>> objects;
    if (!detail::CollectObjects(count, handles, objects)) return WAIT_FAILED;
    DWORD satisfied = detail::TrySatisfy(objects, waitAll != FALSE);
    if (satisfied != WAIT_TIMEOUT) return satisfied;
    // Input is reported as the index after the last handle, WAIT_OBJECT_0 + 2 for two handles, and
    // is left in the queue. Of wakeMask only zero or non-zero matters; signaled objects win over
    // input.
    if (wakeMask && HasInput(q)) return WAIT_OBJECT_0 + count;
    if (q.wake) continue;
    // Tested after objects and input, so a timeout of 0 still checks both once.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return WAIT_TIMEOUT;
    // Registered only for the wait, under the lock held since the test above, so a signal cannot
    // be missed. An object given twice gets two entries, and std::erase removes both.
    for (auto& o : objects) o->waiters_.push_back(q.waiter);
    WaitForQueue(lock, q, deadline);
    for (auto& o : objects) std::erase(o->waiters_, q.waiter);
  }
}

// ---- test controls --------------------------------------------------------

namespace test {

IdleResult RunUntilIdle() {
  IdleResult result;
  MSG msg;
  for (;;) {
    {
      // The lock ends with this block, because DispatchMessageW takes the non-recursive
      // StateMutex() itself.
      Lock lock(detail::StateMutex());
      Queue& q = OwnQueue(lock);
      RunPump(q, lock);
      while (HandleOneSent(lock, q)) ++result.dispatched;
      if (!TakeMessage(q, nullptr, 0, 0, true, &msg)) return result;
    }
    if (msg.message == WM_QUIT) {
      result.quit = true;
      result.exitCode = int(msg.wParam);
      return result;
    }
    DispatchMessageW(&msg);
    ++result.dispatched;
  }
}

IdleResult RunFor(ULONGLONG ms) {
  IdleResult total;
  auto add = [&](const IdleResult& r) {
    total.dispatched += r.dispatched;
    total.quit = r.quit;
    total.exitCode = r.exitCode;
    return r.quit;
  };
  // Steps from one due timer to the next, so each tick is handled at its own time. With a virtual
  // clock at 0, a timer set then with period 100 and ms 250, it stops at 100 and 200 and ends at
  // 250.
  ULONGLONG target = detail::ClockTick() + ms;
  for (;;) {
    if (add(RunUntilIdle())) return total;
    std::optional<ULONGLONG> next;
    {
      Lock lock(detail::StateMutex());
      next = NextTimerDue(OwnQueue(lock));
    }
    ULONGLONG now = detail::ClockTick();
    if (!next || *next > target) break;
    if (*next > now) Advance(*next - now);
  }
  ULONGLONG now = detail::ClockTick();
  if (target > now) Advance(target - now);
  add(RunUntilIdle());
  return total;
}

std::vector<TimerInfo> Timers(HWND hwnd) {
  Lock lock(detail::StateMutex());
  std::vector<TimerInfo> timers;
  if (auto w = Find(hwnd))
    for (auto& [id, t] : w->timers) timers.push_back({id, t.period, t.due});
  return timers;
}

void StartRecording() {
  Lock lock(detail::StateMutex());
  System().recording = true;
  System().record.clear();
}

std::vector<HandledMessage> StopRecording() {
  Lock lock(detail::StateMutex());
  System().recording = false;
  // Leaves record in an unspecified state, which StartRecording clears before it is used again.
  return std::move(System().record);
}

}  // namespace test
}  // namespace qiro::win32
