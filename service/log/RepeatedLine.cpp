/*
 * Folds equal consecutive failure lines into one line and a count; Log compares each line with the
 * kept one, and End settles the old count before another line starts.
 */
#include "service/log/RepeatedLine.h"

#include <algorithm>

#include "platform/win32/Clock.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

std::u16string RepeatedLine::Counted() const {
  const std::u16string count = logmsg::LineRepeated(times_);
  // With lineMax_ 100 and " (repeated 3 times)", 19 characters, 81 of the line stay.
  const size_t keep = lineMax_ - std::min(lineMax_, count.size());
  return line_.substr(0, keep) + count;
}

void RepeatedLine::Log(const Sink& log, std::u16string line, bool failed, bool flush) {
  const uint64_t now = win32::GetTickCount64();
  if (failing_ && failed && line == line_) {
    ++times_;
    if (now - since_ < kReminderMs) return;
    log(Counted(), flush);
    times_ = 0;
    since_ = now;
    return;
  }
  End(log, flush);
  log(line, flush);
  failing_ = failed;
  line_ = failed ? std::move(line) : std::u16string();
  times_ = 0;
  since_ = now;
}

void RepeatedLine::End(const Sink& log, bool flush) {
  if (failing_ && times_ > 0) log(Counted(), flush);
  failing_ = false;
  line_.clear();
  times_ = 0;
}

}  // namespace qiro::service
