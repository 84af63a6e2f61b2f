#include "common/doc/ConfigReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "common/doc/ArenaMade.h"
#include "common/doc/ConfigSyntax.h"
#include "platform/text/Text.h"

namespace qiro {

using configsyntax::IsBlank;
using configsyntax::IsIdentifierChar;

namespace {

bool IsQuote(char16_t c) { return c == u'\'' || c == u'"'; }

const char16_t* SkipBlanks(const char16_t* p, const char16_t* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

const char16_t* ReadIdentifier(const char16_t* p, const char16_t* end) {
  const char16_t* start = p;
  while (p < end && IsIdentifierChar(*p, p == start)) ++p;
  return p;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A value as it is read: built here, then stored in a string sized to it.
// `set` tells a value that is present but empty from no value at all.
struct ValueText {
  std::u16string text;
  bool set = false;

  void Append(const char16_t* from, const char16_t* to) {
    text.append(from, to);
    set = true;
  }
  void AppendUnit(char16_t c) {
    text += c;
    set = true;
  }
  void Clear() {
    text.clear();
    set = false;
  }
};

// Up to two hex digits at `p`; appends the character and returns the position
// behind them, or null when there is no digit.
const char16_t* ReadHexEscape(const char16_t* p, const char16_t* end, ValueText& target) {
  int code = 0, digits = 0;
  for (; digits < 2 && p < end && HexDigit(*p) >= 0; ++digits, ++p) code = code * 16 + HexDigit(*p);
  if (digits == 0) return nullptr;
  target.AppendUnit(static_cast<char16_t>(code));
  return p;
}

// An escape at `p` (a backslash with at least one unit behind it). Returns the
// position behind it.
const char16_t* ReadEscape(const char16_t* p, const char16_t* end, ValueText& target) {
  const char16_t next = p[1];
  switch (next) {
    case u'\\': target.AppendUnit(u'\\'); return p + 2;
    case u't': target.AppendUnit(u'\t'); return p + 2;
    case u'r': target.AppendUnit(u'\r'); return p + 2;
    case u'n': target.AppendUnit(u'\n'); return p + 2;
    default: break;
  }
  if (next == u'x' && p + 2 < end) {
    if (const char16_t* behind = ReadHexEscape(p + 2, end, target)) return behind;
    target.AppendUnit(u'x');  // no digit: the backslash is dropped
    return p + 2;
  }
  if (next == u'0' && p + 3 < end && p[2] == u'x') {
    if (const char16_t* behind = ReadHexEscape(p + 3, end, target)) return behind;
    target.Append(p + 1, p + 3);  // "0x" stays
    return p + 3;
  }
  target.AppendUnit(next);  // any other escaped character is literal
  return p + 2;
}

// Quoted text from behind the opening quote `quote`.
void ReadQuoted(const char16_t* p, const char16_t* end, char16_t quote, ValueText& target, const char16_t** stop,
                char16_t* continuation) {
  *continuation = 0;
  while (p < end) {
    const char16_t* run = p;
    while (p < end && *p != u'\\' && *p != quote) ++p;
    target.Append(run, p);
    if (p == end) break;  // the line ends inside the quotes: complete
    if (*p == u'\\') {
      if (p + 1 == end) {  // a trailing backslash continues the value
        *continuation = quote;
        p = end;
        break;
      }
      p = ReadEscape(p, end, target);
      continue;
    }
    ++p;                           // the closing quote
    if (p < end && *p == quote) {  // a doubled quote is one quote
      target.AppendUnit(quote);
      ++p;
      continue;
    }
    const char16_t* rest = SkipBlanks(p, end);
    if (rest == end) {
      p = end;
      break;
    }
    if (*rest == u'\\') {  // continued on a later line; the rest is ignored
      *continuation = quote;
      p = end;
      break;
    }
    // Anything else reads on as quoted text, its first character literally.
    target.Append(p, rest + 1);
    p = rest + 1;
  }
  *stop = p;
}

void ReadValue(const char16_t* begin, const char16_t* end, ValueText& target, const char16_t** stop,
               char16_t* continuation) {
  const char16_t* p = SkipBlanks(begin, end);
  *continuation = 0;
  if (p < end && IsQuote(*p)) {
    ReadQuoted(p + 1, end, *p, target, stop, continuation);
    return;
  }
  if (p < end) target.Append(p, end);  // plain: verbatim to the line end
  *stop = end;
}

// Reads line by line into the document. Every string it makes is sized to
// its text: a value is built aside and stored once it is complete (a
// continued value when no further piece can follow).
class LineReader {
 public:
  explicit LineReader(ConfigTree* doc) : doc_(doc), current_(doc) {}

  // False once an element would lie deeper than kConfigMaxDepth.
  bool ReadLine(const char16_t* p, const char16_t* end) {
    p = SkipBlanks(p, end);
    if (p == end) return true;
    if (continuation_ != 0 && IsQuote(*p)) {
      if (pending_) {
        const char16_t* stop;
        ReadValue(p, end, pendingValue_, &stop, &continuation_);
        if (continuation_ == 0) StorePendingValue();
      }
      return true;
    }
    if (*p == u'<') return ReadElementLine(p + 1, end);
    ReadKeyLine(p, end);
    return true;
  }

  void Finish() { StorePendingValue(); }

 private:
  bool ReadElementLine(const char16_t* p, const char16_t* end) {
    p = SkipBlanks(p, end);
    const char16_t* nameEnd = ReadIdentifier(p, end);
    if (nameEnd == p) return true;
    if (nameEnd < end && !IsBlank(*nameEnd) && *nameEnd != u'#' && *nameEnd != u'>') return true;
    if (*p == u'/') {
      Close(std::u16string_view(p + 1, nameEnd - p - 1));
      return true;
    }
    return Open(p, nameEnd, end);
  }

  // Closes the nearest enclosing element whose name starts with `name`,
  // with everything inside it. The search is bounded by the depth limit.
  void Close(std::u16string_view name) {
    if (name.empty()) return;
    int depth = depth_;
    for (ConfigNode* e = current_; e && e != doc_; e = e->parent, --depth) {
      if (text::StartsWithNoCase(ConfigStringView(e->name), name)) {
        StorePendingValue();
        current_ = e->parent;
        depth_ = depth - 1;
        pending_ = nullptr;
        return;
      }
    }
  }

  bool Open(const char16_t* name, const char16_t* nameEnd, const char16_t* end) {
    if (depth_ == kConfigMaxDepth) return false;
    const char16_t* textStart = SkipBlanks(nameEnd, end);
    const char16_t* textEnd = textStart;
    while (textEnd < end && *textEnd != u'>') ++textEnd;
    while (textEnd > textStart && IsBlank(textEnd[-1])) --textEnd;
    ConfigNode* element = NewChild();
    element->kind = kConfigElement;
    StoreExact(element->name, name, nameEnd);
    if (textEnd > textStart) StoreExact(element->value, textStart, textEnd);
    current_ = element;
    ++depth_;
    return true;
  }

  void ReadKeyLine(const char16_t* p, const char16_t* end) {
    const char16_t* nameEnd = ReadIdentifier(p, end);
    if (nameEnd == p) return;
    if (nameEnd < end && !IsBlank(*nameEnd) && *nameEnd != u'#' && *nameEnd != u':') return;
    StorePendingValue();
    ConfigNode* attribute = NewChild();
    attribute->kind = kConfigAttribute;
    StoreExact(attribute->name, p, nameEnd);
    pending_ = attribute;
    const char16_t* valueStart = (nameEnd < end && *nameEnd == u':') ? nameEnd + 1 : nameEnd;
    const char16_t* stop;
    ReadValue(valueStart, end, pendingValue_, &stop, &continuation_);
    if (continuation_ == 0) StorePendingValue();
  }

  ConfigNode* NewChild() {
    ConfigNode* child = NewConfigNodeIn(arena_);
    current_->AppendChild(child);
    return child;
  }

  // Stores `text` in `target`, sized to it. Text beyond the int32 limits of a
  // string is not stored, as an append of it would fail.
  void StoreExact(ConfigString& target, const char16_t* from, const char16_t* to) {
    if (to - from > INT32_MAX) return;
    ConfigStringSetExactIn(arena_, target, from, static_cast<int32_t>(to - from));
  }

  // The pending attribute's value as read so far goes into the attribute.
  void StorePendingValue() {
    if (pending_ && pendingValue_.set) {
      const std::u16string& v = pendingValue_.text;
      StoreExact(pending_->value, v.data(), v.data() + v.size());
    }
    pendingValue_.Clear();
  }

  docarena::Arena arena_;  // the document's nodes and strings
  ConfigTree* doc_;
  ConfigNode* current_;
  int depth_ = 0;  // elements from the document down to current_
  ConfigNode* pending_ = nullptr;
  ValueText pendingValue_;  // not yet stored in pending_
  char16_t continuation_ = 0;
};

std::u16string Utf16LeToUnits(const uint8_t* bytes, size_t count) {
  std::u16string out(count / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// Reads a text handed over in pieces, each ending behind a line feed (the
// last one anywhere); the text ends at its first 0 unit.
class PieceReader {
 public:
  explicit PieceReader(ConfigTree* doc) : doc_(doc), lines_(doc) { doc->Clear(); }

  // False once the text has ended: at a 0 unit or an element too deep.
  bool Read(std::u16string_view piece) {
    if (ended_) return false;
    if (const size_t zero = piece.find(u'\0'); zero != std::u16string_view::npos) {
      piece = piece.substr(0, zero);
      ended_ = true;
    }
    const char16_t* p = piece.data();
    const char16_t* end = p + piece.size();
    while (p < end) {
      const char16_t* lineEnd = p;
      while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') ++lineEnd;
      if (!lines_.ReadLine(p, lineEnd)) {
        tooDeep_ = ended_ = true;
        return false;
      }
      p = lineEnd;
      if (p < end && *p == u'\r') {
        ++p;
        if (p < end && *p == u'\n') ++p;
      } else if (p < end) {
        ++p;  // LF
      }
    }
    return !ended_;
  }

  // 1, or 0 with the document left empty: nothing of a document that cannot
  // be read whole.
  int Finish() {
    if (tooDeep_) {
      doc_->Clear();
      return 0;
    }
    lines_.Finish();
    return 1;
  }

 private:
  ConfigTree* doc_;
  LineReader lines_;
  bool ended_ = false;
  bool tooDeep_ = false;
};

enum TextEncoding { kUtf8, kUtf16, kAnsi };

// A large text is converted and read in pieces of about this many bytes, so
// that it is never held whole as UTF-16 beside its bytes.
constexpr size_t kPieceBytes = size_t{256} << 10;

// Where the piece from `from` ends: behind the first line feed from
// kPieceBytes on (a line is never cut), or at the end. UTF-16 pieces stay
// whole units.
size_t PieceEnd(const uint8_t* b, size_t from, size_t count, TextEncoding encoding) {
  if (count - from <= kPieceBytes) return count;
  size_t at = from + kPieceBytes;
  if (encoding != kUtf16) {
    const void* lf = std::memchr(b + at, '\n', count - at);
    return lf ? size_t(static_cast<const uint8_t*>(lf) - b) + 1 : count;
  }
  for (; at + 1 < count; at += 2)  // even from an even start: whole units
    if (b[at] == '\n' && b[at + 1] == 0) return at + 2;
  return count;
}

std::u16string PieceText(const uint8_t* b, size_t count, TextEncoding encoding) {
  const auto* chars = reinterpret_cast<const char*>(b);
  switch (encoding) {
    case kUtf16: return Utf16LeToUnits(b, count);
    case kUtf8: return text::Utf8ToUtf16(std::string_view(chars, count));
    case kAnsi: break;
  }
  return text::AnsiToUtf16(std::string_view(chars, count));
}

// The encoding of a text of unknown code page and the length of its
// byte-order mark: UTF-16LE or UTF-8 by their marks, UTF-16LE by its first
// character, else ANSI.
TextEncoding DetectEncoding(const uint8_t* b, size_t count, size_t& markBytes) {
  markBytes = 0;
  if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    markBytes = 2;
    return kUtf16;
  }
  if (count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    markBytes = 3;
    return kUtf8;
  }
  if (count >= 4 && (b[0] == '<' || (b[0] >= 0x41 && b[0] <= 0x7A)) && b[1] == 0 && b[2] != 0) return kUtf16;
  return kAnsi;
}

int ReadInPieces(ConfigTree* doc, const uint8_t* b, size_t count, TextEncoding encoding, bool skipMark) {
  PieceReader reader(doc);
  for (size_t from = 0; from < count;) {
    const size_t to = PieceEnd(b, from, count, encoding);
    const std::u16string text = PieceText(b + from, to - from, encoding);
    std::u16string_view piece(text);
    if (from == 0 && skipMark && !piece.empty() && piece[0] == 0xFEFF) piece.remove_prefix(1);
    if (!reader.Read(piece)) break;
    from = to;
  }
  return reader.Finish();
}

// Offset of the first 0 unit of the text as the reader detects its code
// page (past a byte-order mark); `count` when there is none.
size_t FirstZeroUnit(const uint8_t* b, size_t count) {
  size_t mark = 0;
  if (DetectEncoding(b, count, mark) != kUtf16) {
    const void* zero = std::memchr(b, 0, count);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - b) : count;
  }
  for (size_t at = mark; at + 1 < count; at += 2)
    if (b[at] == 0 && b[at + 1] == 0) return at;
  return count;
}

}  // namespace

void ParseConfigValue(const char16_t* begin, const char16_t* end, ConfigString& target, const char16_t** stop,
                      char16_t* continuation) {
  ValueText value;
  ReadValue(begin, end, value, stop, continuation);
  if (value.set) ConfigStringAppend(target, value.text.data(), static_cast<int32_t>(value.text.size()));
}

int ParseConfigText(ConfigTree* doc, const char16_t* text, int64_t length) {
  PieceReader reader(doc);
  reader.Read(length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length)));
  return reader.Finish();
}

int LoadConfigTree(ConfigTree* doc, int32_t codePage, const void* bytes, uint32_t count) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (!b) count = 0;
  // An explicit code page does not skip a byte-order mark; it is no text.
  const bool skipMark = codePage != kConfigDetectEncoding;
  switch (codePage) {
    case kConfigDetectEncoding: {
      size_t mark = 0;
      const TextEncoding encoding = DetectEncoding(b, count, mark);
      return ReadInPieces(doc, b + mark, count - mark, encoding, false);
    }
    case kConfigUtf16Le: return ReadInPieces(doc, b, count, kUtf16, skipMark);
    case kConfigUtf8: return ReadInPieces(doc, b, count, kUtf8, skipMark);
    default: return 0;
  }
}

size_t ConfigTextBeforeZeroTail(const void* bytes, uint32_t count) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (!b) return 0;
  const size_t zero = FirstZeroUnit(b, count);
  if (zero >= count) return count;
  // A writer that stores the text's terminator leaves 0s after it; text
  // after a 0 is something else.
  return std::all_of(b + zero, b + count, [](uint8_t x) { return x == 0; }) ? zero : kConfigNoText;
}

ConfigBytesFault LoadConfigDocument(ConfigTree* doc, const void* bytes, uint32_t count) {
  doc->Clear();
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (!b || count == 0) return ConfigBytesFault::Empty;
  const size_t text = ConfigTextBeforeZeroTail(b, count);
  if (text == kConfigNoText) return ConfigBytesFault::NotText;
  if (text == 0) return ConfigBytesFault::Empty;
  count = static_cast<uint32_t>(text);
  size_t mark = 0;
  if (DetectEncoding(b, count, mark) == kUtf16 && (count - mark) % 2 != 0) return ConfigBytesFault::OddUtf16;
  if (!LoadConfigTree(doc, kConfigDetectEncoding, b, count)) return ConfigBytesFault::TooDeep;
  return ConfigBytesFault::None;
}

std::u16string ConfigBytesFaultText(ConfigBytesFault fault) {
  switch (fault) {
    case ConfigBytesFault::None: break;
    case ConfigBytesFault::Empty: return u"empty";
    case ConfigBytesFault::NotText: return u"not text";
    case ConfigBytesFault::OddUtf16: return u"UTF-16 text of an odd number of bytes";
    case ConfigBytesFault::TooDeep:
      return u"elements nested deeper than " + text::Utf8ToUtf16(std::to_string(kConfigMaxDepth));
  }
  return {};
}

std::u16string Utf8ToWString(const char* bytes, size_t count) {
  return text::Utf8ToUtf16(std::string_view(bytes, bytes ? count : 0));
}

void InitEnUsLocale() {}

}  // namespace qiro
