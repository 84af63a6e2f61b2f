// Feeds arbitrary bytes to the document reader with every code page it
// accepts, then checks that what the writer makes of the result reads back
// to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/doc/ConfigReader.h"
#include "common/doc/ConfigWriter.h"
#include "platform/text/Text.h"

namespace {

using namespace qiro;

// What UTF-8 can carry: a lone surrogate becomes U+FFFD.
void AsUtf8WouldCarryIt(ConfigString& s) {
  if (!s) return;
  const std::u16string carried = text::Utf8ToUtf16(text::Utf16ToUtf8(ConfigStringView(s)));
  ConfigStringSet(s, carried.data(), static_cast<int32_t>(carried.size()));
}

void NormaliseForUtf8(ConfigNode* root) {
  for (ConfigNode* n = root; n;) {
    AsUtf8WouldCarryIt(n->name);
    AsUtf8WouldCarryIt(n->value);
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n && n != root && !n->nextSibling) n = n->parent;
    n = (n && n != root) ? n->nextSibling : nullptr;
  }
}

bool SameTree(const ConfigNode* a, const ConfigNode* b) {
  // Iterative walk in step over both trees; unset and empty compare equal.
  while (a && b) {
    if (a->kind != b->kind || ConfigStringView(a->name) != ConfigStringView(b->name) ||
        ConfigStringView(a->value) != ConfigStringView(b->value))
      return false;
    if (a->firstChild || b->firstChild) {
      if (!a->firstChild || !b->firstChild) return false;
      a = a->firstChild;
      b = b->firstChild;
      continue;
    }
    while (a && b && !a->nextSibling && !b->nextSibling) {
      a = a->parent;
      b = b->parent;
    }
    if (!a || !b) return !a && !b;
    if (!a->nextSibling || !b->nextSibling) return false;
    a = a->nextSibling;
    b = b->nextSibling;
  }
  return !a && !b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const int32_t codePages[] = {kConfigDetectEncoding, kConfigUtf16Le, kConfigUtf8};
  for (int32_t cp : codePages) {
    ConfigNodePtr doc = MakeConfigTree();
    LoadConfigTree(doc.get(), cp, data, static_cast<uint32_t>(size));

    ByteBuffer out;
    if (!WriteConfigTree(doc.get(), out, kConfigWriteUtf8)) continue;
    ConfigNodePtr back = MakeConfigTree();
    LoadConfigTree(back.get(), kConfigDetectEncoding, out.data, static_cast<uint32_t>(out.ContentSize()));
    NormaliseForUtf8(doc.get());
    if (!SameTree(doc.get(), back.get())) std::abort();
  }
  return 0;
}
