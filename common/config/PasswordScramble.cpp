#include "common/config/PasswordScramble.h"

#include <array>
#include <cstring>

#include "common/config/LittleEndian.h"
#include "common/config/ScrambleKey.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kMaxDecodedChars = 255;
constexpr size_t kHeaderBytes = 8;
// "$qs3" read as a little-endian word; a block decrypted with another key
// (or a damaged first block) fails this check.
constexpr uint32_t kCheckWord = 0x33737124;

constexpr std::array<int8_t, 128> MakeAlphabetIndex() {
  std::array<int8_t, 128> index{};
  for (auto& v : index) v = -1;
  for (int i = 0; i < 64; ++i) index[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return index;
}
constexpr auto kAlphabetIndex = MakeAlphabetIndex();

}  // namespace

std::string EncodeScrambleText(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve((count * 4 + 2) / 3);
  for (size_t i = 0; i < count; i += 3) {
    const size_t n = count - i < 3 ? count - i : 3;
    uint32_t group = 0;
    for (size_t k = 0; k < n; ++k) group |= uint32_t(bytes[i + k]) << (8 * k);
    for (size_t c = 0; c < n + 1; ++c) text += kAlphabet[(group >> (6 * c)) & 63];
  }
  return text;
}

std::optional<std::vector<uint8_t>> DecodeScrambleText(std::u16string_view text) {
  if (text.size() > kMaxDecodedChars) text = text.substr(0, kMaxDecodedChars);
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 6 / 8);
  uint32_t bits = 0;
  int held = 0;
  for (char16_t c : text) {
    const int v = c < 128 ? kAlphabetIndex[c] : -1;
    if (v < 0) return std::nullopt;
    bits |= uint32_t(v) << held;
    held += 6;
    if (held >= 8) {
      bytes.push_back(uint8_t(bits));
      bits >>= 8;
      held -= 8;
    }
  }
  return bytes;
}

bool HasScrambleMarker(std::u16string_view value) {
  return value.size() >= kScrambleMarker.size() &&
         text::EqualsNoCase(value.substr(0, kScrambleMarker.size()), kScrambleMarker);
}

std::string ScrambleTextBytes(std::u16string_view password) {
  password = password.substr(0, password.find(u'\0'));
  std::string utf8 = text::Utf16ToUtf8(password);
  if (utf8.size() > kScrambleMaxTextBytes) {
    size_t cut = kScrambleMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

PasswordScrambler::PasswordScrambler(const GostKey& key) : cipher_{InitGostTables(BuiltInSBox()), key} {}

const GostSBox& PasswordScrambler::BuiltInSBox() {
  static const GostSBox sbox = {{
      {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
      {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
      {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
      {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
      {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
      {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
      {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
      {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
  }};
  return sbox;
}

GostKey PasswordScrambler::BuiltInKey() {
  // The key is not stored: it is the first 32 bytes of the expanded table 87.
  const GostTables tables = InitGostTables(BuiltInSBox());
  GostKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = LoadLe32(&tables.k87[4 * i]);
  return key;
}

std::u16string PasswordScrambler::Scramble(std::u16string_view password) const {
  const std::string utf8 = ScrambleTextBytes(password);
  const size_t size = (utf8.size() + 16) / 8 * 8;
  std::vector<uint8_t> block(size, 0);
  StoreLe32(uint32_t(utf8.size() + 1), block.data());
  StoreLe32(kCheckWord, block.data() + 4);
  std::memcpy(block.data() + kHeaderBytes, utf8.data(), utf8.size());
  for (size_t i = 0; i < size; i += 8) GostEncryptBlock(cipher_, &block[i], &block[i]);

  std::u16string result(kScrambleMarker);
  for (char c : EncodeScrambleText(block.data(), block.size())) result += char16_t(c);
  return result;
}

DescrambleResult PasswordScrambler::Descramble(std::u16string_view value, std::u16string& out) const {
  if (value.empty()) return DescrambleResult::Empty;
  if (!HasScrambleMarker(value)) {
    out.assign(value);
    return DescrambleResult::Plain;
  }
  auto block = DecodeScrambleText(value.substr(kScrambleMarker.size()));
  if (!block || block->size() < 8 || block->size() % 8 != 0) return DescrambleResult::Failed;

  GostDecryptBlock(cipher_, block->data(), block->data());
  if (LoadLe32(block->data() + 4) != kCheckWord) return DescrambleResult::Failed;
  for (size_t i = 8; i < block->size(); i += 8) GostDecryptBlock(cipher_, &(*block)[i], &(*block)[i]);

  // The length word counts the terminating 0 and must lie behind the header.
  const uint32_t length = LoadLe32(block->data());
  if (length < 1 || length > block->size() - kHeaderBytes) return DescrambleResult::Failed;
  const char* textStart = reinterpret_cast<const char*>(block->data() + kHeaderBytes);
  std::string_view utf8(textStart, length - 1);
  utf8 = utf8.substr(0, utf8.find('\0'));
  out = text::Utf8ToUtf16(utf8);  // never more characters than bytes
  return DescrambleResult::Descrambled;
}

std::u16string ScramblePassword(std::u16string_view password) { return ProcessScrambler()->Scramble(password); }

DescrambleResult DescramblePassword(std::u16string_view value, std::u16string& out) {
  return ProcessScrambler()->Descramble(value, out);
}

}  // namespace qiro
