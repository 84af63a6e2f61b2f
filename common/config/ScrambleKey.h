// Where the scrambling key comes from: an installation key file in the data
// folder when one exists, otherwise the key built into both programs. Every
// program of a site must see the same key file (or none); a wrong key shows
// as passwords that no longer decode, never as wrong passwords.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/PasswordScramble.h"

namespace qiro {

// File name inside the data folder. Content: 64 hexadecimal digits, the 32
// key bytes in order (read as eight little-endian words); white space around
// and between the digits is ignored.
inline constexpr std::string_view kScrambleKeyFileName = "QiroOPCService.key";

enum class ScrambleKeySource {
  BuiltIn,          // no key file
  KeyFile,          // the key file's key
  KeyFileUnusable,  // a key file exists but cannot be read or parsed: built-in key used
};

struct ScrambleKeyChoice {
  GostKey key;
  ScrambleKeySource source;
  // With KeyFileUnusable, why (never anything of the file's content).
  std::string problem;
};

std::optional<GostKey> ParseScrambleKey(std::string_view content);
// The key for a key file at `path` (UTF-8), falling back to the built-in key.
ScrambleKeyChoice LoadScrambleKey(const std::string& path);

// Where the process-wide key came from, for the programs to report.
struct ScrambleKeyStatus {
  ScrambleKeySource source = ScrambleKeySource::BuiltIn;
  std::string path;     // the key file looked for (UTF-8); empty without a data folder
  std::string problem;  // with KeyFileUnusable, why
};

// One line for a log or a message about a key file that exists but cannot
// be used; empty when there is nothing to report.
std::string ScrambleKeyProblemText(const ScrambleKeyStatus& status);

// The process-wide scrambler, built on first use from the data folder's key
// file. Reload re-reads it (at every configuration load, after a key file was
// installed, and in tests that move the platform root) and tells how it went.
std::shared_ptr<const PasswordScrambler> ProcessScrambler();
ScrambleKeySource ProcessScrambleKeySource();
ScrambleKeyStatus ReloadProcessScrambler();

}  // namespace qiro
