#include "service/ModelSeams.h"

#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

GisMapLibrary& ServiceMapLibrary() {
  static GisMapLibrary library(MapLibraryLoader());
  return library;
}

LogSink ServiceLog(ServiceObject& service) {
  return [&service](std::u16string_view line, bool flush) { WriteLog(service.log, 2, line, flush); };
}

void InstallModelSeams(ServiceSeams& seams) {
  seams.readLayerList = [](ServiceObject& service, const ConfigNode& layersElement) {
    ReadLayerList(&layersElement, service.layers);
  };
  seams.openLayer = [](ServiceObject& service, LayerRecord& layer) {
    return layer.OpenLayer(ServiceMapLibrary(), ServiceLog(service));
  };
  seams.loadLayerOpcConfig = [](ServiceObject& service, LayerRecord& layer) {
    ServicePeriodRule periods(service.timers);
    LoadLayerOpcConfig(service.servers, layer, periods, ServiceLog(service));
  };
  seams.registerTags = [](ServiceObject& service, OpcServerRecord& server) {
    const LogSink log = ServiceLog(service);
    for (auto& [key, tag] : server.tags) RegisterTag(TagTables(), service.servers, server.OPCID, tag, log, &key);
  };
  seams.destroyTagTables = [] { DestroyTagTables(); };
  seams.releaseGisRoot = [] { ServiceMapLibrary().Release(); };
}

}  // namespace qiro::service
