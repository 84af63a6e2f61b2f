// The layers the service configuration lists ("OPC-Layers"): one entry per
// layer file. Two paths name the same layer when they reach the same file
// (links, "." and "..", and letter case as the file system compares it);
// a server layer ("qiro:...") by its address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/doc/ConfigNode.h"

namespace qiro {

// True when both paths name the same layer. Files that exist are compared
// by identity (device and inode); a path that does not reach a file is
// compared in its absolute form with links, "." and ".." resolved as far
// as they exist; server addresses are compared as text.
bool SameLayerPath(std::u16string_view a, std::u16string_view b);

// The first "Layer" element of `layers` with a non-empty "Path" that names
// the same layer as `path`; null when none does.
ConfigNode* FindListedLayer(const ConfigNode* layers, std::u16string_view path);

// Removes every "Layer" element that names a layer listed before it (each
// is unlinked and released); the paths of those removed, in order.
std::vector<std::u16string> RemoveRepeatedLayers(ConfigNode* layers);

}  // namespace qiro
