// The loop's timers: their numbers on the hidden window, the periods of the
// poll and upkeep timers, and the period rule that sets them as the servers
// of the layers are read.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/Types.h"
#include "service/model/LayerOpcConfig.h"

namespace qiro::service {

// Timers of the hidden window.
inline constexpr win32::UINT_PTR IDT_FLUSHLOG = 2;
inline constexpr win32::UINT_PTR IDT_WRITE = 5;
inline constexpr win32::UINT_PTR IDT_POLLUA = 6;
inline constexpr win32::UINT_PTR IDT_POLLDA = 7;
inline constexpr win32::UINT_PTR IDT_UPKEEP = 9;
inline constexpr win32::UINT kFlushLogPeriod = 10000;
inline constexpr win32::UINT kFirstUpkeepPeriod = 1000;

// A timer period that stands for "not set".
inline constexpr int32_t kPeriodNotSet = 0x7FFFFFFF;

struct Scheduler {
  // Periods of the poll and upkeep timers, ms.
  int32_t pollUaPeriod = kPeriodNotSet;
  int32_t pollDaPeriod = kPeriodNotSet;
  int32_t upkeepPeriod = kPeriodNotSet;

  // The hidden window of the loop; read by the control handler's thread.
  std::atomic<win32::HWND> hiddenWindow{nullptr};

  // (Re)arms timer `id` with `period` ms on the hidden window, when there is one.
  void Arm(win32::UINT_PTR id, int32_t period) const;
};

// The period rule on one kind's poll period and the upkeep period, for the
// m of one server element: the first element of a kind polls at m; every
// later one, and the upkeep, at 2000 ms for an odd m and 1000 ms for an
// even one. A negative m sets no poll period below 0.
void ApplyPeriodRule(int32_t& pollPeriod, int32_t& upkeepPeriod, int32_t m);

// The period rule over the scheduler's periods; it sets the kind's poll
// timer (once its period is set) and the upkeep timer at once.
class ServicePeriodRule : public PeriodRule {
 public:
  explicit ServicePeriodRule(Scheduler& timers) : timers_(timers) {}
  int32_t UpkeepPeriod() const override { return timers_.upkeepPeriod; }
  void Apply(ServerType serverType, int32_t m) override;

 private:
  Scheduler& timers_;
};

}  // namespace qiro::service
