// A binding whose record write fails keeps failing at every pass until its
// cause is mended: its 403 lines are folded as a `RepeatedLine` (logged when
// the failure first shows or changes, repeats counted, the count logged when
// the binding recovers, when its failure changes, when the fold ends at the
// stop, and once an hour).
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>

#include "service/log/RepeatedLine.h"
#include "service/model/LayerRecord.h"

namespace qiro::service {

// Characters of a write pass's line: its buffer holds 264 with the end.
inline constexpr size_t kWriteLineMax = 263;

class RepeatedFailures {
 public:
  // One binding of one tag (or array element) of the run.
  struct Key {
    int32_t tagId = 0;
    int32_t elem = -1;
    size_t binding = 0;
    auto operator<=>(const Key&) const = default;
  };
  static constexpr uint64_t kReminderMs = RepeatedLine::kReminderMs;

  // Logs a binding's 403 line: always when the write succeeded, a failure
  // only as described above.
  void Log(const LogSink& log, const Key& key, std::u16string line, bool failed);
  // Forgets every binding (the run's TagIDs are given anew).
  void Clear() { repeats_.clear(); }
  // Ends every fold, its repeats logged with their count, and forgets it.
  void EndAll(const LogSink& log);

 private:
  std::map<Key, RepeatedLine> repeats_;  // bindings that are failing
};

}  // namespace qiro::service
