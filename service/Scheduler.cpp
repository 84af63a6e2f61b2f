/*
 * Derives the poll and upkeep periods from each server element in turn and rearms the timers at
 * once, so the order of the elements matters.
 */
#include "service/Scheduler.h"

#include <algorithm>

#include "platform/win32/Messages.h"

namespace qiro::service {

void Scheduler::Arm(win32::UINT_PTR id, int32_t period) const {
  if (win32::HWND hwnd = hiddenWindow.load()) win32::SetTimer(hwnd, id, win32::UINT(period), nullptr);
}

void ApplyPeriodRule(int32_t& pollPeriod, int32_t& upkeepPeriod, int32_t m) {
  const int32_t parityPeriod = m % 2 != 0 ? 2000 : 1000;  // -3 counts as odd
  // With m = 5 and then m = 4 for one kind, the poll period goes from 5 to 1000 and upkeep from
  // 2000 to 1000.
  if (pollPeriod == kPeriodNotSet)
    pollPeriod = std::max(m, 0);  // a negative rate would park the timer for weeks
  else
    pollPeriod = parityPeriod;
  upkeepPeriod = parityPeriod;
}

void ServicePeriodRule::Apply(ServerType serverType, int32_t m) {
  const bool ua = serverType == kServerUa;
  int32_t& pollPeriod = ua ? timers_.pollUaPeriod : timers_.pollDaPeriod;
  ApplyPeriodRule(pollPeriod, timers_.upkeepPeriod, m);
  if (pollPeriod < kPeriodNotSet) timers_.Arm(ua ? IDT_POLLUA : IDT_POLLDA, pollPeriod);
  timers_.Arm(IDT_UPKEEP, timers_.upkeepPeriod);
}

}  // namespace qiro::service
