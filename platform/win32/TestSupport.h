// Test controls of the message layer: the virtual clock, running the calling
// thread's queue to idle, a look at a window's timers and a record of the
// messages handled. For tests and the demo only; nothing in the products
// calls these.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace qiro::win32::test {

// Switches the process to a virtual clock that starts at `start` (UTC) and
// stands still until Advance/RunFor/Sleep move it. Tick count starts at 0.
void UseVirtualClock(FILETIME start);
// Convenience: a virtual clock starting at the given UTC calendar time.
void UseVirtualClock(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0);
void UseRealClock();
bool IsVirtualClock();
// Moves the virtual clock forward and wakes every waiting queue.
void Advance(ULONGLONG ms);

struct IdleResult {
  size_t dispatched = 0;  // posted messages, timers and sent messages handled
  bool quit = false;      // WM_QUIT was taken (the run stopped there)
  int exitCode = 0;
};
// Handles everything the calling thread's queue holds now, due timers
// included, without waiting.
IdleResult RunUntilIdle();
// Moves the virtual clock forward by `ms` in steps, stopping at every due
// timer of the calling thread so that timers fire at their times and in
// order, and runs the queue to idle at each step. Stops early on WM_QUIT.
IdleResult RunFor(ULONGLONG ms);

struct TimerInfo {
  UINT_PTR id = 0;
  UINT period = 0;
  ULONGLONG nextDue = 0;  // tick count (ms)
};
// The armed timers of a window, by id.
std::vector<TimerInfo> Timers(HWND hwnd);

// Record of the messages handled by window procedures (posted and timer
// messages through DispatchMessageW, and messages sent from other threads).
struct HandledMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool sent = false;  // arrived by SendMessageW from another thread
  ULONGLONG tick = 0;
};
void StartRecording();
std::vector<HandledMessage> StopRecording();

}  // namespace qiro::win32::test
