// Compact text form of a tree for comparisons in tests:
// kind letter (P/E/A), name, "=" value ("~" for unset), children in braces.
// With `unsetAsEmpty`, unset and empty strings print alike (both read as "").
#pragma once

#include <string>

#include "common/doc/ConfigNode.h"
#include "platform/text/Text.h"

namespace qiro::testing {

inline std::string Dump(const ConfigNode* node, bool unsetAsEmpty = false) {
  static const char kKinds[] = "PEA?";
  std::string out(1, kKinds[node->kind < 3 ? node->kind : 3]);
  out += text::Utf16ToUtf8(ConfigStringView(node->name));
  out += node->value || unsetAsEmpty ? "=" + text::Utf16ToUtf8(ConfigStringView(node->value)) : "~";
  if (node->firstChild) {
    out += "{";
    for (const ConfigNode* c = node->firstChild; c; c = c->nextSibling) {
      out += Dump(c, unsetAsEmpty);
      if (c->nextSibling) out += ",";
    }
    out += "}";
  }
  return out;
}

inline std::string DumpChildren(const ConfigNode* node) {
  std::string out;
  for (const ConfigNode* c = node->firstChild; c; c = c->nextSibling) {
    if (!out.empty()) out += ",";
    out += Dump(c);
  }
  return out;
}

}  // namespace qiro::testing
