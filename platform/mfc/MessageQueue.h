// The GUI thread's queue: posted messages, messages sent from other threads
// and actions deferred until the current event is over, in one order.
#pragma once

#include <functional>

#include "platform/mfc/Types.h"

namespace qiro::mfc {

// The thread that owns the windows. Set by the application at start-up; by
// default the first thread that creates a window.
void SetGuiThread();
bool IsGuiThread();

// How the GUI thread is told that the queue has work (the wx binding asks
// the toolkit to call PumpQueuedMessages soon). Called from any thread.
void SetQueueWaker(std::function<void()> waker);

// GUI thread: handles what is queued now, in order; the number handled.
// Deferred actions run only outside every event handler.
int PumpQueuedMessages();
// GUI thread: a modal loop of the layer: handles queued work until `done()`
// answers true (checked after every item), waiting while there is none.
void RunQueueUntil(const std::function<bool()>& done);

// Whether posts, sends or deferred actions wait; asks the waker to come.
bool HasQueuedWork();
void WakeQueue();

// Runs `action` on the GUI thread after the current event: never while an
// event handler is on the stack (also not inside a nested modal loop).
void RunAfterCurrentEvent(std::function<void()> action);

// Marks a toolkit event or queued item being handled; deferred actions wait
// until no such scope is open.
class EventScope {
 public:
  EventScope();
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
  static bool InEvent();
};

// The program is going away: every waiting sender gets 0, later sends and
// posts fail at once, queued posts are dropped.
void ShutdownMessageQueue();
// Starts accepting again (a new application object, tests).
void RestartMessageQueue();

// Releases the senders waiting for `hwnd` with 0 and drops its posts (the
// window is being destroyed).
void DropQueuedMessagesFor(HWND hwnd);

}  // namespace qiro::mfc
