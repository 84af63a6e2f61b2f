// The scrambling key file: a key comes only from exactly 64 hexadecimal
// digits (blanks between them ignored), and the same digits give it back.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/config/ScrambleKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto key = qiro::ParseScrambleKey(content);
  std::string digits;
  bool onlyDigitsAndBlanks = true;
  for (char c : content) {
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      onlyDigitsAndBlanks = false;
  }
  if (key.has_value() != (onlyDigitsAndBlanks && digits.size() == 64)) __builtin_trap();
  if (!key) return 0;
  // The key's words, little-endian, written as digits again.
  std::string again;
  for (uint32_t word : *key)
    for (int b = 0; b < 4; ++b) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", (word >> (8 * b)) & 0xFF);
      again += hex;
    }
  for (char& c : digits) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (again != digits) __builtin_trap();
  return 0;
}
