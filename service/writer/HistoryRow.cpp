/*
 * Decides when a binding's statistics are due, builds the history row's data from the value or the
 * collected statistics, and clears those statistics.
 */
#include "service/writer/HistoryRow.h"

#include "common/layercfg/LayerOpcSchema.h"
#include "platform/win32/Clock.h"
#include "service/writer/WriteValues.h"

namespace qiro::service {

bool StatisticsIntervalPassed(const LayerBinding& binding, TagConfig& tag) {
  if (binding.WriteOnlyStats == 0) return true;
  // With equal intervals every write is due, and statisticsTime is left alone.
  if (binding.StatsWriteInterval == tag.RefreshRate) return true;
  FILETIME now{};
  if (!IntervalElapsed(win32::FileTimeToU64(tag.statisticsTime), binding.StatsWriteInterval, now)) return false;
  // Restarts the interval, so call this once per write and reuse the result, as AfterRecordWrite
  // does.
  tag.statisticsTime = now;
  return true;
}

HistoryRowData MakeHistoryRowData(const LayerBinding& binding, const VARIANT& value, bool numeric,
                                  const std::u16string& text, const TagValueRecord& record) {
  HistoryRowData row;
  if (!numeric) {
    row.text = text;
    return row;
  }
  row.hasNumber = true;
  if (binding.WriteOnlyStats == 0) {
    row.number = VariantToDouble(value);
    row.text = text;
    return row;
  }
  switch (binding.StatsFunc) {
    case 1: row.number = record.statMin; break;
    case 2: row.number = record.statMax; break;
    // A sum of 30 over 3 values gives 10; with no values the sum is taken, which avoids dividing
    // by zero.
    case 3: row.number = record.statCount ? record.statSum / record.statCount : record.statSum; break;
    default: row.number = VariantToDouble(value); break;
  }
  row.text = FixedText(row.number);
  if (binding.StatsFunc >= 1 && binding.StatsFunc <= 3) {
    row.name = layeropc::StatisticFunctionName(binding.StatsFunc);
    // A count of 0 makes AppendHistoryRow skip the row.
    row.count = record.statCount;
  }
  return row;
}

void ResetStatistics(TagValueRecord& record) {
  record.statCount = 0;
  record.statMin = 0;
  record.statMax = 0;
  record.statSum = 0;
}

}  // namespace qiro::service
