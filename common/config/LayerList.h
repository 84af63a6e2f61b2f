// The layers the service configuration lists ("OPC-Layers"): one entry per
// layer and account. Two paths name the same layer when they reach the same
// file (links, "." and "..", doubled and trailing slashes, and letter case
// as the file system compares it); a server layer ("qiro:...") by its
// address. The service opens an entry of its own for every other account,
// and resolves a relative path from its own working folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/doc/ConfigNode.h"

namespace qiro {

enum class LayerPathMatch {
  Different,
  Same,    // the same layer wherever the service runs
  Unsure,  // a relative path that reaches the same file from this program's working folder
};

// How two layer paths relate. Files that exist are compared by identity
// (device and inode); a path that does not reach a file is compared in its
// absolute form with links, "." and ".." resolved as far as they exist;
// server addresses are compared as text after the scheme. Two relative
// paths are the same layer only when they are spelt alike but for "." and
// doubled or trailing slashes.
LayerPathMatch MatchLayerPaths(std::u16string_view a, std::u16string_view b);

// True when both paths name the same layer (MatchLayerPaths gives Same).
bool SameLayerPath(std::u16string_view a, std::u16string_view b);

// True when both "Layer" elements log on alike: "WinLogin" ("true" ignoring
// case or not), "UserName" and "Password" as they are held.
bool SameLayerAccount(const ConfigNode& a, const ConfigNode& b);

// The first "Layer" element of `layers` with a non-empty "Path" that names
// the same layer as `path`; null when none does.
ConfigNode* FindListedLayer(const ConfigNode* layers, std::u16string_view path);

// A "Layer" element kept although it may name a layer listed before it.
struct KeptLayerRepeat {
  std::u16string path;
  std::u16string listedPath;  // the entry before it
};

// Removes every "Layer" element that names a layer listed before it with
// the same account (each is unlinked and released); the paths of those
// removed, in order. An element of the same layer with another account, or
// one whose relative path may reach the same file, stays and is added to
// `kept` (when given).
std::vector<std::u16string> RemoveRepeatedLayers(ConfigNode* layers, std::vector<KeptLayerRepeat>* kept = nullptr);

}  // namespace qiro
