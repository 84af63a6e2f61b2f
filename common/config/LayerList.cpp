#include "common/config/LayerList.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/config/LayerLogin.h"
#include "common/config/ServiceConfig.h"
#include "common/doc/ConfigString.h"
#include "platform/text/Text.h"

namespace qiro {

namespace {

namespace fs = std::filesystem;

bool IsServerLayer(std::u16string_view path) { return text::StartsWithNoCase(path, kServerLayerScheme); }

// Without "." parts and doubled or trailing slashes, which every open drops
// (the map library's file layer reaches "a/x.qlayer/" and "a/./x.qlayer" as
// "a/x.qlayer"); ".." stays, it depends on what the part before it is.
std::string LexicalForm(std::string_view path) {
  std::string out = path.starts_with('/') ? "/" : "";
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    at = slash + 1;
  }
  return out.empty() ? "." : out;
}

// The absolute form with links, "." and ".." resolved as far as the path
// exists; the rest lexically.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return fs::path(path).lexically_normal().string();
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : resolved).string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return ResolvedPath(a) == ResolvedPath(b);
}

bool IsLayerElement(const ConfigNode* node) {
  return node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), kLayerElement);
}

bool WinLogin(const ConfigNode& layer) { return text::EqualsNoCase(layer.GetAttribute(kLayerWinLogin), u"true"); }

}  // namespace

LayerPathMatch MatchLayerPaths(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return LayerPathMatch::Different;
  const size_t scheme = std::u16string_view(kServerLayerScheme).size();
  if (IsServerLayer(a) || IsServerLayer(b))
    return IsServerLayer(a) && IsServerLayer(b) && a.substr(scheme) == b.substr(scheme) ? LayerPathMatch::Same
                                                                                        : LayerPathMatch::Different;
  const std::string first = LexicalForm(text::Utf16ToUtf8(a)), second = LexicalForm(text::Utf16ToUtf8(b));
  const bool relative = !first.starts_with('/') || !second.starts_with('/');
  if (relative && first == second) return LayerPathMatch::Same;  // resolved from one folder, wherever it is
  if (!SameFile(first, second)) return LayerPathMatch::Different;
  // The service resolves a relative path from its own working folder, which
  // is not this program's.
  return relative ? LayerPathMatch::Unsure : LayerPathMatch::Same;
}

bool SameLayerPath(std::u16string_view a, std::u16string_view b) {
  return MatchLayerPaths(a, b) == LayerPathMatch::Same;
}

bool SameLayerAccount(const ConfigNode& a, const ConfigNode& b) {
  // Whole values: a typed value may hold a 0 unit ("\x00").
  auto value = [](const ConfigNode& layer, const char16_t* key) {
    const ConfigNode* attribute = layer.FindChild(kFindAttributes, key);
    return attribute ? ConfigStringView(attribute->value) : std::u16string_view();
  };
  auto same = [&](const char16_t* key) { return value(a, key) == value(b, key); };
  return WinLogin(a) == WinLogin(b) && same(kLayerUserName) && same(kLayerPassword);
}

ConfigNode* FindListedLayer(const ConfigNode* layers, std::u16string_view path) {
  for (ConfigNode* e = layers ? layers->firstChild : nullptr; e; e = e->nextSibling)
    if (IsLayerElement(e) && SameLayerPath(e->GetAttribute(kLayerPath), path)) return e;
  return nullptr;
}

std::vector<std::u16string> RemoveRepeatedLayers(ConfigNode* layers, std::vector<KeptLayerRepeat>* kept) {
  std::vector<std::u16string> removed;
  for (ConfigNode* e = layers ? layers->firstChild : nullptr; e;) {
    ConfigNode* next = e->nextSibling;
    const std::u16string path = IsLayerElement(e) ? e->GetAttribute(kLayerPath) : std::u16string();
    // The first entry before it that may be its layer, and whether one is
    // its layer with its account: only that one makes it a repeat.
    const ConfigNode* maybe = nullptr;
    bool repeat = false;
    for (const ConfigNode* f = layers->firstChild; f != e && !path.empty() && !repeat; f = f->nextSibling) {
      if (!IsLayerElement(f)) continue;
      const LayerPathMatch match = MatchLayerPaths(f->GetAttribute(kLayerPath), path);
      repeat = match == LayerPathMatch::Same && SameLayerAccount(*f, *e);
      if (match != LayerPathMatch::Different && !maybe) maybe = f;
    }
    if (repeat && layers->RemoveChild(e)) {
      e->Release();
      removed.push_back(path);
    } else if (maybe && kept) {
      kept->push_back({path, maybe->GetAttribute(kLayerPath)});
    }
    e = next;
  }
  return removed;
}

}  // namespace qiro
