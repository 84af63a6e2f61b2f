/*
 * Renders a node tree as lines that ConfigReader reads back and appends them to a byte buffer. The
 * whole text is built in memory first, so a tree nested too deep fails before the buffer is
 * touched. The walk follows child, sibling and parent links without recursion: elements become tag
 * pairs around their children, other nodes "name: value" lines.
 */
#include "common/doc/ConfigWriter.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/doc/ConfigReader.h"
#include "common/doc/ConfigSyntax.h"

namespace qiro {

namespace {

constexpr size_t kPieceLimit = 128;  // a piece is closed once it holds more

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// An attribute with children is written as an element, since a "name: value" line cannot enclose
// others.
bool IsElementForm(const ConfigNode* node) { return node->kind == kConfigElement || node->firstChild != nullptr; }

// A name the reader would read back as the same node: an identifier, and for
// elements not one that starts like a closing tag.
bool HasWritableName(const ConfigNode* node) {
  const std::u16string_view name = ConfigStringView(node->name);
  return configsyntax::IsIdentifier(name) && !(IsElementForm(node) && name[0] == u'/');
}

// The value must not be empty. The reader takes a plain value verbatim to the line end, so
// backslashes and trailing blanks need no quotes, but it skips leading blanks and takes a leading
// quote as an opening one.
bool NeedsQuotes(std::u16string_view value, uint32_t flags) {
  if ((flags & kConfigWriteQuoteAll) || value.size() > kPieceLimit) return true;
  const char16_t first = value[0];
  if (first == u' ' || first == u'\t' || first == u'\'' || first == u'"') return true;
  for (char16_t c : value)
    if (c < 0x20) return true;
  return false;
}

class TextRenderer {
 public:
  explicit TextRenderer(uint32_t flags) : flags_(flags) {}

  // Nothing for a document whose elements nest deeper than the reader reads.
  std::optional<std::u16string> Render(const ConfigNode* start) {
    out_.append(ConfigStringView(start->value));
    const ConfigNode* node = start->firstChild;
    int depth = 1;
    while (node) {
      // A node with an unwritable name is left out with its whole subtree, as only this branch
      // descends.
      if (HasWritableName(node)) {
        if (IsElementForm(node)) {
          if (depth > kConfigMaxDepth) return std::nullopt;
          OpenElement(node, depth);
          if (node->firstChild) {
            node = node->firstChild;
            ++depth;
            continue;
          }
          CloseElement(node, depth);
        } else {
          WriteAttribute(node, depth);
        }
      }
      // Next node: a sibling, else climb and close the elements left.
      while (node != start && !node->nextSibling) {
        node = node->parent;
        // Lowered before the closing tag is written, so that it lines up with the opening one:
        // after a last child at depth 3, the parent closes at depth 2.
        --depth;
        if (node != start) CloseElement(node, depth);
      }
      node = node == start ? nullptr : node->nextSibling;
    }
    return std::move(out_);
  }

 private:
  void Indent(int depth) { out_.append(static_cast<size_t>(4 * (depth - 1)), u' '); }

  void OpenElement(const ConfigNode* node, int depth) {
    Indent(depth);
    out_ += u'<';
    out_.append(ConfigStringView(node->name));
    const size_t textStart = out_.size() + 1;
    out_ += u' ';
    // Element text has no escapes, so units that would end the tag, the line or the whole text are
    // dropped.
    for (char16_t c : ConfigStringView(node->value))
      if (c != u'\r' && c != u'\n' && c != u'>' && c != 0) out_ += c;
    if (out_.size() == textStart) out_.pop_back();  // no text, no blank
    out_ += u">\r\n";
  }

  void CloseElement(const ConfigNode* node, int depth) {
    Indent(depth);
    out_ += u"</";
    out_.append(ConfigStringView(node->name));
    out_ += u">\r\n";
  }

  void WriteAttribute(const ConfigNode* node, int depth) {
    Indent(depth);
    const size_t lineStart = out_.size();
    out_.append(ConfigStringView(node->name));
    out_ += u':';
    const std::u16string_view value = ConfigStringView(node->value);
    if (!value.empty()) {
      out_ += u' ';
      // The quote column includes the indent: at depth 2, "ab: " is 4 units behind an indent of 4,
      // so further quotes stand at column 8.
      if (NeedsQuotes(value, flags_))
        WriteQuoted(value, out_.size() - lineStart + 4 * (depth - 1));
      else
        out_.append(value);
    }
    out_ += u"\r\n";
  }

  // Escaped and split into pieces of more than 128 written units; each
  // further line repeats the quote at `quoteColumn`. A surrogate pair is
  // never split, so each line stays valid UTF-16.
  void WriteQuoted(std::u16string_view value, size_t quoteColumn) {
    const char16_t quote = (flags_ & kConfigWriteQuoteAll) ? u'"' : u'\'';
    out_ += quote;
    size_t piece = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      const char16_t c = value[i];
      // Tested before a unit is written, so a break always has text after it; a piece closes at
      // 129 to 132 units, as the last escape may add 4.
      if (piece > kPieceLimit && !(IsLowSurrogate(c) && IsHighSurrogate(value[i - 1]))) {
        out_ += quote;
        out_ += u"\\\r\n";
        out_.append(quoteColumn, u' ');
        out_ += quote;
        piece = 0;
      }
      piece += WriteEscaped(c, quote);
    }
    out_ += quote;
  }

  size_t WriteEscaped(char16_t c, char16_t quote) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    switch (c) {
      case u'\t': out_ += u"\\t"; return 2;
      case u'\r': out_ += u"\\r"; return 2;
      case u'\n': out_ += u"\\n"; return 2;
      default: break;
    }
    if (c == quote || c == u'\\') {
      out_ += u'\\';
      out_ += c;
      return 2;
    }
    if (c < 0x20) {
      // Both digits are written because the reader takes up to two: unit 1 before "A" must be
      // \x01A, as \x1A reads as one unit.
      out_ += u"\\x";
      out_ += kHex[c >> 4];
      out_ += kHex[c & 15];
      return 4;
    }
    out_ += c;
    return 1;
  }

  uint32_t flags_;
  std::u16string out_;
};

}  // namespace

int WriteConfigTree(const ConfigNode* start, ByteBuffer& out, uint32_t flags) {
  const std::optional<std::u16string> rendered = TextRenderer(flags).Render(start);
  if (!rendered) return 0;
  const std::u16string& text = *rendered;
  const uint64_t keptLength = out.length;
  bool ok;
  if (flags & kConfigWriteUtf8) {
    static constexpr uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
    ok = out.Append(kBom, sizeof kBom) && out.AppendUtf8(text.data(), static_cast<int64_t>(text.size()));
  } else {
    ok = out.AppendText(text);
  }
  // The UTF-8 mark may already be in the buffer when the text fails, so the old length is put
  // back.
  if (!ok && out.data && keptLength > 0) {
    out.length = keptLength;
    out.data[keptLength - 1] = 0;
  }
  return ok ? 1 : 0;
}

}  // namespace qiro
