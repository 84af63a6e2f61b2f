// Scrambled password decoder on arbitrary UTF-16 input (bytes taken as
// little-endian code units, with and without the marker in front).
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/PasswordScramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qiro::PasswordScrambler scrambler(qiro::PasswordScrambler::BuiltInKey());
  std::u16string value;
  for (size_t i = 0; i + 1 < size; i += 2) value += char16_t(data[i] | data[i + 1] << 8);

  for (const std::u16string& input : {value, std::u16string(qiro::kScrambleMarker) + value}) {
    std::u16string out = u"sentinel";
    const auto result = scrambler.Descramble(input, out);
    if ((result == qiro::DescrambleResult::Failed || result == qiro::DescrambleResult::Empty) && out != u"sentinel")
      __builtin_trap();  // a failure must leave the out string untouched
    if (result == qiro::DescrambleResult::Descrambled && out.size() > 255 * 6 / 8) __builtin_trap();
  }
  return 0;
}
