/*
 * One process-wide queue carries window messages from any thread to the GUI thread, along with
 * actions deferred until no event is running. Posting adds an item and wakes the GUI; sending from
 * another thread also waits until the pump has run the window procedure and marked the send as
 * done. A single mutex guards all shared state and is released before window procedures, actions
 * or the waker run, so these may use the queue again.
 */
#include "platform/mfc/MessageQueue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mfc/Wnd.h"

namespace qiro::mfc {

namespace {

// Shared by the waiting sender and the queued item, so it survives whichever lets go first. Both
// fields are accessed under the queue lock.
struct SentState {
  bool done = false;
  LRESULT result = 0;
};

struct Item {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<SentState> sent;  // null for a post
};

struct Queue {
  std::mutex lock;
  std::condition_variable changed;  // items arrived, or a send completed
  std::deque<Item> items;
  std::deque<std::function<void()>> deferred;
  std::function<void()> waker;
  std::thread::id gui;
  bool guiSet = false;
  bool shutdown = false;
};

Queue& Q() {
  static auto* q = new Queue;  // lives until the process ends
  return *q;
}

// Counts nested events per thread; deferred actions run only when it is zero on the pumping
// thread.
thread_local int t_eventDepth = 0;

// Takes over the caller's lock and returns with it released. The waker is copied under the lock
// but called outside it, since a waker that queried the queue would otherwise deadlock.
void Wake(std::unique_lock<std::mutex>& held) {
  Queue& q = Q();
  q.changed.notify_all();
  auto waker = q.waker;
  held.unlock();
  if (waker) waker();
}

void Complete(const std::shared_ptr<SentState>& sent, LRESULT result) {
  if (!sent) return;
  Queue& q = Q();
  std::lock_guard g(q.lock);
  sent->result = result;
  sent->done = true;
  // Senders and RunQueueUntil wait on the same condition, so all are woken and each checks its own
  // predicate.
  q.changed.notify_all();
}

}  // namespace

void SetGuiThread() {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  q.gui = std::this_thread::get_id();
  q.guiSet = true;
}

// If SetGuiThread has not run yet, the first thread to ask becomes the GUI thread.
bool IsGuiThread() {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  if (!q.guiSet) {
    q.gui = std::this_thread::get_id();
    q.guiSet = true;
  }
  return q.gui == std::this_thread::get_id();
}

void SetQueueWaker(std::function<void()> waker) {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  q.waker = std::move(waker);
}

EventScope::EventScope() { ++t_eventDepth; }
EventScope::~EventScope() { --t_eventDepth; }
bool EventScope::InEvent() { return t_eventDepth > 0; }

// Runs work until nothing runnable is left and returns how much was handled. Messages go before
// deferred actions, and the queue is looked at afresh after each one, so a message posted by an
// action runs before the next action.
int PumpQueuedMessages() {
  Queue& q = Q();
  int handled = 0;
  for (;;) {
    std::unique_lock held(q.lock);
    if (!q.items.empty()) {
      Item item = std::move(q.items.front());
      q.items.pop_front();
      held.unlock();
      LRESULT result = 0;
      // The window may have been destroyed since the message was queued. The item is then skipped,
      // but still completed with 0 so that a sender does not wait forever.
      if (IsWindow(item.hwnd)) {
        EventScope scope;
        result = CallGuarded(
            [&] { return CallWindowProcW(item.hwnd->GetWindowProc(), item.hwnd, item.msg, item.wParam, item.lParam); },
            LRESULT(0));
      }
      Complete(item.sent, result);
      ++handled;
      continue;
    }
    // Inside an event, as in a nested pump, the actions stay queued until the outermost scope has
    // ended.
    if (!q.deferred.empty() && t_eventDepth == 0) {
      auto action = std::move(q.deferred.front());
      q.deferred.pop_front();
      held.unlock();
      CallGuarded(action);
      ++handled;
      continue;
    }
    return handled;
  }
}

void RunQueueUntil(const std::function<bool()>& done) {
  Queue& q = Q();
  while (!done()) {
    {
      std::unique_lock held(q.lock);
      // The test matches what the pump can run. If it ignored the event depth, a deferred action
      // waiting inside an event would make this loop spin.
      q.changed.wait(held,
                     [&] { return !q.items.empty() || (!q.deferred.empty() && t_eventDepth == 0) || q.shutdown; });
      // Shutdown ends the loop even though done() may still be false.
      if (q.shutdown && q.items.empty()) return;
    }
    PumpQueuedMessages();
  }
}

bool HasQueuedWork() {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  return !q.items.empty() || !q.deferred.empty();
}

void WakeQueue() {
  Queue& q = Q();
  std::unique_lock held(q.lock);
  Wake(held);
}

void RunAfterCurrentEvent(std::function<void()> action) {
  Queue& q = Q();
  std::unique_lock held(q.lock);
  q.deferred.push_back(std::move(action));
  Wake(held);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return FALSE;
  Queue& q = Q();
  std::unique_lock held(q.lock);
  if (q.shutdown) return FALSE;
  q.items.push_back(Item{hwnd, msg, wParam, lParam, nullptr});
  Wake(held);
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return 0;
  // The GUI thread calls the procedure directly; waiting for the queue would block the very thread
  // that must empty it.
  if (IsGuiThread()) return CallWindowProcW(hwnd->GetWindowProc(), hwnd, msg, wParam, lParam);
  auto sent = std::make_shared<SentState>();
  Queue& q = Q();
  std::unique_lock held(q.lock);
  if (q.shutdown) return 0;
  q.items.push_back(Item{hwnd, msg, wParam, lParam, sent});
  Wake(held);
  // Wake released the lock. The reply may already be there by now, and the predicate catches that
  // before any waiting.
  held.lock();
  q.changed.wait(held, [&] { return sent->done; });
  return sent->result;
}

// Removes a window's pending messages and releases the threads waiting on them, which get 0.
void DropQueuedMessagesFor(HWND hwnd) {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  for (auto it = q.items.begin(); it != q.items.end();) {
    if (it->hwnd != hwnd) {
      ++it;
      continue;
    }
    if (it->sent) it->sent->done = true;  // result stays 0
    it = q.items.erase(it);
  }
  q.changed.notify_all();
}

// Clears pending work and frees blocked senders with 0. Later posts fail and cross-thread sends
// return 0 until RestartMessageQueue.
void ShutdownMessageQueue() {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  q.shutdown = true;
  for (auto& item : q.items)
    if (item.sent) item.sent->done = true;
  q.items.clear();
  q.deferred.clear();
  q.changed.notify_all();
}

void RestartMessageQueue() {
  Queue& q = Q();
  std::lock_guard g(q.lock);
  q.shutdown = false;
}

}  // namespace qiro::mfc
