#include "common/config/ScrambleKey.h"

#include <mutex>
#include <optional>
#include <string>

#include "common/config/LittleEndian.h"
#include "common/config/SafeFile.h"
#include "platform/text/Text.h"
#include "platform/win32/Files.h"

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
  ScrambleKeyStatus status;
};

ProcessKeyState& State() {
  static ProcessKeyState state;
  return state;
}

// The key file in the data folder of GetDataFolder, looked up without
// creating that folder: reading a password must not change the disk.
std::optional<std::string> KeyFilePath() {
  std::u16string common;
  if (!win32::SHGetSpecialFolderPathW(nullptr, common, win32::CSIDL_COMMON_APPDATA, win32::FALSE)) return std::nullopt;
  return text::Utf16ToUtf8(common) + "/Qiro/QiroOPCService/" + std::string(kScrambleKeyFileName);
}

// Caller holds the state's mutex.
void LoadProcessKey(ProcessKeyState& state) {
  ScrambleKeyChoice choice{PasswordScrambler::BuiltInKey(), ScrambleKeySource::BuiltIn, {}};
  const std::optional<std::string> path = KeyFilePath();
  if (path) choice = LoadScrambleKey(*path);
  state.scrambler = std::make_shared<const PasswordScrambler>(choice.key);
  state.status = {choice.source, path.value_or(std::string()), choice.problem};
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
  for (size_t i = 0; i < key.size(); ++i) key[i] = LoadLe32(bytes + 4 * i);
  return key;
}

ScrambleKeyChoice LoadScrambleKey(const std::string& path) {
  const GostKey builtIn = PasswordScrambler::BuiltInKey();
  const FileContent content = ReadWholeFile(path, kMaxKeyFileBytes);
  if (content.status == FileReadStatus::Missing) return {builtIn, ScrambleKeySource::BuiltIn, {}};
  if (content.status != FileReadStatus::Ok)
    return {builtIn, ScrambleKeySource::KeyFileUnusable,
            "it is not a readable file of at most " + std::to_string(kMaxKeyFileBytes) + " bytes"};
  if (auto key = ParseScrambleKey(content.bytes)) return {*key, ScrambleKeySource::KeyFile, {}};
  return {builtIn, ScrambleKeySource::KeyFileUnusable, "it does not hold exactly 64 hexadecimal digits"};
}

std::string ScrambleKeyProblemText(const ScrambleKeyStatus& status) {
  if (status.source != ScrambleKeySource::KeyFileUnusable) return {};
  return "Scrambling key file \"" + status.path + "\" cannot be used (" + status.problem +
         "): passwords scrambled with it cannot be read, the built-in key is used";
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
  return state.status.source;
}

ScrambleKeyStatus ReloadProcessScrambler() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  LoadProcessKey(state);
  return state.status;
}

}  // namespace qiro
