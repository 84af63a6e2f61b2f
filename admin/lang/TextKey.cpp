/*
 * Turns a text into a 16-bit checksum byte by byte, and spells a number as "@" with hexadecimal
 * digits; chained, the two give a text's key.
 */
#include "admin/lang/TextKey.h"

namespace qiro::admin {

namespace {

uint16_t CrcByte(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte) << 8;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
  return crc;
}

}  // namespace

uint16_t TextKeyCrc16(std::u16string_view text) {
  uint16_t crc = 0xFFFF;
  for (char16_t unit : text) {
    for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)})
      if (byte != 0x26) crc = CrcByte(crc, byte);
  }
  return crc;
}

std::u16string TextKeyName(uint32_t value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string digits;
  // The body runs once even for 0, and longer numbers keep their digits: 0xA becomes "@000A",
  // 0x12345 "@12345".
  do {
    digits.insert(digits.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value);
  while (digits.size() < 4) digits.insert(digits.begin(), u'0');
  return u"@" + digits;
}

}  // namespace qiro::admin
