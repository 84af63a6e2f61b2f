// Reader of the tree-text format: encoding detection, lines, values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/doc/ConfigNode.h"

namespace qiro {

enum ConfigCodePage : int32_t {
  kConfigDetectEncoding = 0,  // byte-order mark, UTF-16LE sniffing, else ANSI
  kConfigUtf16Le = 0xFFFE,
  kConfigUtf8 = 65001,
};

// Deepest element nesting the reader reads: a document root's element is at
// depth 1. Real documents nest a few levels; deeper text is refused whole.
inline constexpr int kConfigMaxDepth = 256;

// Replaces the document by the text of `bytes`. Result: 1 when parsed; 0 for
// an unsupported code page (the document is then untouched) or a text whose
// elements nest deeper than kConfigMaxDepth (the document is then empty: a
// caller must not take it for the file's content). A byte-order mark is
// never read as text.
int LoadConfigTree(ConfigTree* doc, int32_t codePage, const void* bytes, uint32_t count);

// The bytes of the text before a tail of 0s that a writer of the text's
// terminator leaves: `count` without a 0, kConfigNoText when anything but 0s
// follows the first 0 unit.
inline constexpr size_t kConfigNoText = static_cast<size_t>(-1);
size_t ConfigTextBeforeZeroTail(const void* bytes, uint32_t count);

// Why the bytes of a document file were not read as a document.
enum class ConfigBytesFault {
  None,
  Empty,     // no bytes
  NotText,   // a 0 unit with more than 0s after it (ConfigTextBeforeZeroTail)
  OddUtf16,  // UTF-16 of an odd number of bytes: cut short or no UTF-16
  TooDeep,   // elements nested deeper than kConfigMaxDepth
};

// Reads a document file's bytes (code page detected) into `doc`, unless they
// are no whole text: then the fault, and the document is left empty, so that
// nothing of a damaged file is taken for its content. A tail of 0s after the
// text (its stored terminator) is no part of it.
ConfigBytesFault LoadConfigDocument(ConfigTree* doc, const void* bytes, uint32_t count);

// The fault in words, for a line that says why a file was not read.
std::u16string ConfigBytesFaultText(ConfigBytesFault fault);

// Clears the document and reads the text into it; the text ends at `length`
// units (below 0: at its terminator) or at its first 0. Lines it cannot use
// are skipped. 1, or 0 with the document left empty when elements nest
// deeper than kConfigMaxDepth.
int ParseConfigText(ConfigTree* doc, const char16_t* text, int64_t length);

// Reads one value from [begin, end) (the rest of one line) and appends it to
// `target`. `stop` receives where reading ended; `continuation` the quote
// that continues the value on a later line, 0 when it is complete.
// Note: "\x00" puts a 0 unit inside a value; C-string consumers see it end there.
void ParseConfigValue(const char16_t* begin, const char16_t* end, ConfigString& target, const char16_t** stop,
                      char16_t* continuation);

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
std::u16string Utf8ToWString(const char* bytes, size_t count);

// Part of the programs' start-up. Closing tags compare names with the text
// kit's fixed, locale-independent case folding, so there is nothing to set up.
void InitEnUsLocale();

}  // namespace qiro
