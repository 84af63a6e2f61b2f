// A layer's OPC configuration as the service reads it: any bytes, read into
// the server list and registered, must neither crash nor leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/model/LayerOpcConfig.h"
#include "service/model/TagValueStore.h"

namespace {

class FixedPeriods : public qiro::service::PeriodRule {
 public:
  int32_t UpkeepPeriod() const override { return upkeep_; }
  void Apply(qiro::service::ServerType, int32_t m) override { upkeep_ = (m % 2) ? 2000 : 1000; }

 private:
  int32_t upkeep_ = 0x7FFFFFFF;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiro::service;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ServerList servers;
  FixedPeriods periods;
  const LogSink log = [](std::u16string_view, bool) {};
  // Two layers read the same item: everything merges into the first.
  for (int32_t layerId = 1; layerId <= 2; ++layerId) {
    LayerRecord layer;
    layer.LayerID = layerId;
    ReadLayerOpcBytes(servers, layer, bytes, periods, log);
  }
  TagStore store;
  for (auto& server : servers)
    for (auto& [key, tag] : server->tags) RegisterTag(store, *server, tag, log);
  store.ForgetTagConfigs();
  return 0;
}
