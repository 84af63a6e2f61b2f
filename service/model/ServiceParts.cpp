/*
 * Ties the service object to the model: the installed lambdas pass a call on the service to its
 * layer list, a layer, its server list or the map library. Opening a layer and releasing the entry
 * object use the same library object, so the release acts on what the opens loaded.
 */
#include "service/model/ServiceParts.h"

#include "service/DailyLog.h"
#include "service/ServiceObject.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

GisMapLibrary& ServiceMapLibrary() {
  // Built at the first call; a failed load is therefore remembered for later layers.
  static GisMapLibrary library(MapLibraryLoader());
  return library;
}

LogSink ServiceLog(ServiceObject& service) {
  // Holds a reference: the sink must not outlive the service.
  return [&service](std::u16string_view line, bool flush) { WriteLog(service, 2, line, flush); };
}

int32_t ServicePeriodRule::UpkeepPeriod() const { return service_.upkeepPeriod; }

void ServicePeriodRule::Apply(int32_t, int32_t) {}

void InstallModelSeams(ServiceSeams& seams) {
  seams.readLayerList = [](ServiceObject& service, const ConfigNode& layersElement) {
    ReadLayerList(&layersElement, service.layers);
  };
  seams.openLayer = [](ServiceObject& service, LayerRecord& layer) {
    return layer.OpenLayer(ServiceMapLibrary(), ServiceLog(service));
  };
  seams.loadLayerOpcConfig = [](ServiceObject& service, LayerRecord& layer) {
    ServicePeriodRule periods(service);
    LoadLayerOpcConfig(service.servers, layer, periods);
  };
  seams.registerTags = [](ServiceObject& service, OpcServerRecord& server) {
    const LogSink log = ServiceLog(service);
    for (auto& [key, tag] : server.tags) RegisterTag(TagTables(), service.servers, server.OPCID, tag, log);
  };
  seams.destroyTagTables = [] { DestroyTagTables(); };
  seams.releaseGisRoot = [] { ServiceMapLibrary().Release(); };
}

}  // namespace qiro::service
