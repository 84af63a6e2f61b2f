// Keys of texts in language files: a checksum of the untranslated text, so
// that labels without a control id can be found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qiro::admin {

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no reflection, no
// final XOR) over the UTF-16LE bytes of `text`, skipping every byte 0x26
// (the low byte of '&', so "&File" and "File" differ only by that byte's
// absence; its zero high byte still counts).
uint16_t TextKeyCrc16(std::u16string_view text);

// "@%04X" of a number.
std::u16string TextKeyName(uint32_t value);

// The key of a text: "@%04X" of its checksum.
inline std::u16string TextKey(std::u16string_view text) { return TextKeyName(TextKeyCrc16(text)); }

}  // namespace qiro::admin
