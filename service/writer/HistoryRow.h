// The statistics side of a good record write: the interval test, the
// number, text, statistic name and count of a history row, and the reset of
// the accumulators.
#pragma once

#include <cstdint>
#include <string>

#include "service/model/OpcServerRecord.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

// Passes when the binding writes every value, when its statistics interval
// equals the tag's refresh rate, or when the interval has elapsed since the
// tag's statistics time; only the last case moves that time to now.
bool StatisticsIntervalPassed(const LayerBinding& binding, TagConfig& tag);

struct HistoryRowData {
  bool hasNumber = false;  // false: the real field gets NULL
  double number = 0;
  std::u16string text;
  std::u16string name;  // statistic name ("MIN", "MAX", "AVG") or empty
  int32_t count = 1;    // 0: no row ("Skip")
};

// The row of a written value. `text` is the value's text; raises ComError
// when a numeric value has no number.
HistoryRowData MakeHistoryRowData(const LayerBinding& binding, const VARIANT& value, bool numeric,
                                  const std::u16string& text, const TagValueRecord& record);

// Zeroes count, minimum, maximum and sum.
void ResetStatistics(TagValueRecord& record);

}  // namespace qiro::service
