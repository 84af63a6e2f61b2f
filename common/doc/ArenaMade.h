// Nodes and strings made in a document arena (the reader's), and their
// release in batches. Internal to common/doc: everyone else frees them with
// the usual calls (Release, ConfigStringFree), which tell the kinds apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/doc/ConfigNode.h"
#include "common/doc/ConfigString.h"
#include "common/doc/DocArena.h"

namespace qiro {

// A new node (count 1) in `arena`, or from operator new when the arena has
// no room.
ConfigNode* NewConfigNodeIn(docarena::Arena& arena);

// ConfigStringSetExact with the block in `arena` when it fits there.
int32_t ConfigStringSetExactIn(docarena::Arena& arena, ConfigString& s, const char16_t* text, int32_t count);

// Frees the string (arena pieces through `batch`) and makes it unset; the
// bytes of its block.
size_t ConfigStringFreeInto(ConfigString& s, docarena::ReleaseBatch& batch);

}  // namespace qiro
