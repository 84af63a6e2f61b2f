// Shared pieces of the model tests: captured log lines, a recording period
// rule, documents written as lines.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "service/model/LayerOpcConfig.h"

namespace qiro::service::test {

struct CapturedLog {
  std::vector<std::pair<std::u16string, bool>> lines;  // text, flushed
  LogSink Sink() {
    return [this](std::u16string_view line, bool flush) { lines.emplace_back(line, flush); };
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    for (const auto& [text, flush] : lines) texts.push_back(text);
    return texts;
  }
};

class RecordingPeriodRule : public PeriodRule {
 public:
  explicit RecordingPeriodRule(int32_t upkeep = 0x7FFFFFFF) : upkeep_(upkeep) {}
  int32_t UpkeepPeriod() const override { return upkeep_; }
  void Apply(ServerType serverType, int32_t m) override { calls.emplace_back(serverType, m); }
  std::vector<std::pair<int32_t, int32_t>> calls;  // server type, m

 private:
  int32_t upkeep_;
};

// The lines joined with CR LF, as the administrator writes them.
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* line : lines) s += std::string(line) + "\r\n";
  return s;
}

}  // namespace qiro::service::test
