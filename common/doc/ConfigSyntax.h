// Lexical rules shared by the tree-text reader and writer.
#pragma once

#include <string_view>

#include "platform/text/Text.h"

namespace qiro::configsyntax {

inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Letters and digits of any script and "~!@$%^&*()-_.?[]{}"; "/" only first.
inline bool IsIdentifierChar(char16_t c, bool first) {
  if (c >= 0x80) return text::IsAlnum(c);  // the punctuation is all ASCII
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  constexpr std::u16string_view kPunctuation = u"~!@$%^&*()-_.?[]{}";
  return kPunctuation.find(c) != std::u16string_view::npos || (first && c == u'/');
}

inline bool IsIdentifier(std::u16string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (!IsIdentifierChar(name[i], i == 0)) return false;
  return true;
}

}  // namespace qiro::configsyntax
