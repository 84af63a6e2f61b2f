// A failure that a pass meets again and again until its cause is mended:
// its line is logged when the failure first shows or changes, the repeats of
// the same line are counted, and the line goes out again followed by
// " (repeated N times)" when the failure ends, when it changes, when the
// fold itself ends (`End`: a stop, the record gone) and once an hour while it
// lasts. So a day's log keeps one line per change and loses no count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qiro::service {

class RepeatedLine {
 public:
  using Sink = std::function<void(std::u16string_view line, bool flush)>;
  static constexpr uint64_t kReminderMs = 3600 * 1000;

  // `lineMax`: the longest line the log takes; a line with its count is cut
  // so that the count stays on it.
  explicit RepeatedLine(size_t lineMax = std::u16string::npos) : lineMax_(lineMax) {}

  // Logs a step's line: a success always (after the count of the failure it
  // ends), a failure only as described above.
  void Log(const Sink& log, std::u16string line, bool failed, bool flush = false);
  // Ends the fold without a new line: the repeats not yet logged go out
  // with their count, and the next failure is logged as a first one.
  void End(const Sink& log, bool flush = false);
  bool Failing() const { return failing_; }

 private:
  std::u16string Counted() const;

  size_t lineMax_;
  bool failing_ = false;
  std::u16string line_;  // the failure's line, while failing
  int32_t times_ = 0;    // repeats not logged since the line went out
  uint64_t since_ = 0;   // tick of the line's last logging
};

}  // namespace qiro::service
