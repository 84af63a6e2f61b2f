// Writer of the tree-text format.
#pragma once

#include <cstdint>

#include "common/doc/ByteBuffer.h"
#include "common/doc/ConfigNode.h"

namespace qiro {

enum ConfigWriteFlags : uint32_t {
  kConfigWriteQuoteAll = 2,  // quote every value, with the double quote
  kConfigWriteUtf8 = 4,      // UTF-8 with byte-order mark; else UTF-16LE without
};

// Appends the text of the document under `start` (a document root: its value
// verbatim, then its children; the walk stays inside start's subtree).
// Lines are indented by 4 per level and end with CR LF. Nodes whose name
// would not read back as the same name are left out with their subtree, and
// CR, LF, ">" and NUL are dropped from element text, so what is written
// reads back as the same structure. Nonzero on success; 0 when memory runs
// out or elements nest deeper than the reader reads (kConfigMaxDepth); the
// buffer then keeps what it had.
int WriteConfigTree(const ConfigNode* start, ByteBuffer& out, uint32_t flags);

}  // namespace qiro
