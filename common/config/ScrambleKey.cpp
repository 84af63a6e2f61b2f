#include "common/config/ScrambleKey.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/helpers/DataFolder.h"
#include "platform/text/Text.h"


namespace qiro {
namespace {

constexpr size_t kMaxKeyFileBytes = 4096;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct ProcessKeyState {
  std::mutex mutex;
  std::shared_ptr<const PasswordScrambler> scrambler;
  ScrambleKeySource source = ScrambleKeySource::BuiltIn;
};

ProcessKeyState& State() {
  static ProcessKeyState state;
  return state;
}

// Caller holds the state's mutex.
void LoadProcessKey(ProcessKeyState& state) {
  ScrambleKeyChoice choice{PasswordScrambler::BuiltInKey(), ScrambleKeySource::BuiltIn};
  std::u16string folder;
  if (GetDataFolder(folder)) choice = LoadScrambleKey(text::Utf16ToUtf8(folder) + std::string(kScrambleKeyFileName));
  state.scrambler = std::make_shared<const PasswordScrambler>(choice.key);
  state.source = choice.source;
}

}  // namespace

std::optional<GostKey> ParseScrambleKey(std::string_view content) {
  uint8_t bytes[32];
  size_t digits = 0;
  for (char c : content) {
    if (IsBlank(c)) continue;
    const int v = HexDigit(c);
    if (v < 0 || digits == 64) return std::nullopt;
    bytes[digits / 2] = uint8_t(digits % 2 ? bytes[digits / 2] << 4 | v : v);
    ++digits;
  }
  if (digits != 64) return std::nullopt;
  GostKey key;
  for (size_t i = 0; i < key.size(); ++i) {
    const uint8_t* p = bytes + 4 * i;
    key[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  return key;
}

ScrambleKeyChoice LoadScrambleKey(const std::string& path) {
  const ScrambleKeyChoice builtIn{PasswordScrambler::BuiltInKey(), ScrambleKeySource::BuiltIn};
  const ScrambleKeyChoice unusable{builtIn.key, ScrambleKeySource::KeyFileUnusable};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? builtIn : unusable;
  std::string content(kMaxKeyFileBytes + 1, '\0');
  size_t used = 0;
  while (used < content.size()) {
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return unusable;
    }
    if (n == 0) break;
    used += size_t(n);
  }
  ::close(fd);
  if (used > kMaxKeyFileBytes) return unusable;
  content.resize(used);
  if (auto key = ParseScrambleKey(content)) return {*key, ScrambleKeySource::KeyFile};
  return unusable;
}

std::shared_ptr<const PasswordScrambler> ProcessScrambler() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.scrambler) LoadProcessKey(state);
  return state.scrambler;
}

ScrambleKeySource ProcessScrambleKeySource() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.scrambler) LoadProcessKey(state);
  return state.source;
}

void ReloadProcessScrambler() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  LoadProcessKey(state);
}

}  // namespace qiro
