// Scrambled passwords: "$qs3$" followed by a GOST 28147-89 (ECB) encrypted
// block written in a 64-character alphabet.
//
// This is obfuscation, not protection: the key is built into both programs
// (or comes from an installation key file readable by them), so anyone who
// can read a configuration file and the program can recover its passwords.
// What protects the files is their owner-only mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/GostCipher.h"

namespace qiro {

inline constexpr std::u16string_view kScrambleMarker = u"$qs3$";
// Longest password the block holds, in UTF-8 bytes.
inline constexpr size_t kScrambleMaxTextBytes = 63;

// 3-byte little-endian groups become four characters, lowest 6 bits first;
// a tail of one or two bytes gives two or three characters.
std::string EncodeScrambleText(const uint8_t* bytes, size_t count);
// The inverse over at most the first 255 characters: nullopt when a
// character lies outside the alphabet. Only complete bytes are returned.
std::optional<std::vector<uint8_t>> DecodeScrambleText(std::u16string_view text);

// True when the value starts with the marker, in any letter case.
bool HasScrambleMarker(std::u16string_view value);
// The password cut to the longest prefix whose UTF-8 form fits the block,
// always on a character boundary (and at an embedded 0).
std::string ScrambleTextBytes(std::u16string_view password);

enum class DescrambleResult {
  Empty,        // empty value: out untouched
  Plain,        // no marker: out = the value as it is
  Descrambled,  // out = the password
  Failed,       // marker present but the text does not decode: out untouched
};

class PasswordScrambler {
 public:
  explicit PasswordScrambler(const GostKey& key);

  // The S-box of both programs and the key derived from it.
  static const GostSBox& BuiltInSBox();
  static GostKey BuiltInKey();

  // Deterministic; passwords longer than 63 UTF-8 bytes are cut.
  std::u16string Scramble(std::u16string_view password) const;
  DescrambleResult Descramble(std::u16string_view value, std::u16string& out) const;

 private:
  GostCipher cipher_;
};

// The process-wide scrambler (see ScrambleKey.h for where its key comes from).
std::u16string ScramblePassword(std::u16string_view password);
DescrambleResult DescramblePassword(std::u16string_view value, std::u16string& out);

}  // namespace qiro
