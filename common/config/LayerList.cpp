#include "common/config/LayerList.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/config/LayerLogin.h"
#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro {

namespace {

namespace fs = std::filesystem;

bool IsServerLayer(std::u16string_view path) { return text::StartsWithNoCase(path, kServerLayerScheme); }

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

}  // namespace

bool SameLayerPath(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty()) return false;
  const size_t scheme = std::u16string_view(kServerLayerScheme).size();
  if (IsServerLayer(a) || IsServerLayer(b))
    return IsServerLayer(a) && IsServerLayer(b) && a.substr(scheme) == b.substr(scheme);
  return SameFile(text::Utf16ToUtf8(a), text::Utf16ToUtf8(b));
}

ConfigNode* FindListedLayer(const ConfigNode* layers, std::u16string_view path) {
  for (ConfigNode* e = layers ? layers->firstChild : nullptr; e; e = e->nextSibling)
    if (IsLayerElement(e) && SameLayerPath(e->GetAttribute(kLayerPath), path)) return e;
  return nullptr;
}

std::vector<std::u16string> RemoveRepeatedLayers(ConfigNode* layers) {
  std::vector<std::u16string> removed;
  for (ConfigNode* e = layers ? layers->firstChild : nullptr; e;) {
    ConfigNode* next = e->nextSibling;
    if (IsLayerElement(e)) {
      const std::u16string path = e->GetAttribute(kLayerPath);
      if (ConfigNode* first = FindListedLayer(layers, path); first && first != e && layers->RemoveChild(e)) {
        e->Release();
        removed.push_back(path);
      }
    }
    e = next;
  }
  return removed;
}

}  // namespace qiro
