// The service's reading of its configuration file, from the bytes on: the
// layer list (server layers with their descrambled logins) and the settings.
// Every layer gets its own id, and its display path, with the login put back
// where it was inserted, gives the path the service opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/config/LayerLogin.h"
#include "service/ModelSeams.h"
#include "service/ServiceConfig.h"
#include "service/ServiceObject.h"

using namespace qiro;
using namespace qiro::service;

namespace {

// A platform root of its own: no scrambling key file there (the built-in key
// is used) and the log, when the input turns it on, stays inside.
struct Site {
  std::string folder;
  Site() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qiro-svc-cfg-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data())) folder = pattern;
    ::setenv("QIRO_ROOT", folder.c_str(), 1);
  }
  ~Site() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Site site;
  static ServiceObject* service = [] {
    auto* s = new ServiceObject;
    // Only the layer list is read at load; the map library is never asked.
    InstallModelSeams(s->seams, nullptr);
    return s;
  }();
  service->model.layers.clear();
  service->log.LogUse = 0;
  ReadServiceConfigBytes(*service, std::string_view(reinterpret_cast<const char*>(data), size));

  std::set<int32_t> ids;
  for (const LayerRecord& layer : service->model.layers) {
    if (layer.LayerID < 1 || !ids.insert(layer.LayerID).second || layer.path.empty()) __builtin_trap();
    if (layer.serverLayer && InsertLoginPart(layer.DisplayPath(), layer.loginPart) != layer.path) __builtin_trap();
  }
  return 0;
}
