#include "service/writer/RepeatedFailures.h"

#include <algorithm>

#include "platform/win32/Clock.h"
#include "service/log/LogMessages.h"

namespace qiro::service {
namespace {

// The line with its count, cut so that the count stays on it.
std::u16string RepeatedLine(const std::u16string& line, int32_t times) {
  const std::u16string count = logmsg::WriteFailureRepeated(times);
  return line.substr(0, kWriteLineMax - std::min(kWriteLineMax, count.size())) + count;
}

}  // namespace

void RepeatedFailures::Log(const LogSink& log, const Key& key, std::u16string line, bool failed) {
  auto found = repeats_.find(key);
  if (!failed) {
    if (found != repeats_.end()) {
      if (found->second.times > 0) log(RepeatedLine(found->second.line, found->second.times), false);
      repeats_.erase(found);
    }
    log(line, false);
    return;
  }
  const uint64_t now = win32::GetTickCount64();
  if (found != repeats_.end() && found->second.line == line) {
    Repeat& repeat = found->second;
    ++repeat.times;
    if (now - repeat.since < kReminderMs) return;
    log(RepeatedLine(repeat.line, repeat.times), false);
    repeat.times = 0;
    repeat.since = now;
    return;
  }
  if (found == repeats_.end()) {
    found = repeats_.emplace(key, Repeat{}).first;
  } else if (found->second.times > 0) {
    log(RepeatedLine(found->second.line, found->second.times), false);
  }
  log(line, false);
  found->second = Repeat{std::move(line), 0, now};
}

}  // namespace qiro::service
