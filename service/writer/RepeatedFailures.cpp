/*
 * Folds repeated failure lines per binding: a map entry exists only from a binding's first failure
 * until at most its next success, so lines of a binding that works go straight to the log.
 */
#include "service/writer/RepeatedFailures.h"

namespace qiro::service {

void RepeatedFailures::Log(const LogSink& log, const Key& key, std::u16string line, bool failed) {
  auto found = repeats_.find(key);
  if (found == repeats_.end()) {
    if (!failed) {
      log(line, false);
      return;
    }
    found = repeats_.emplace(key, RepeatedLine(kWriteLineMax)).first;
  }
  found->second.Log(log, std::move(line), failed);
  if (!failed) repeats_.erase(found);
}

void RepeatedFailures::EndAll(const LogSink& log) {
  for (auto& [key, repeats] : repeats_) repeats.End(log, true);
  repeats_.clear();
}

}  // namespace qiro::service
