/*
 * Ties the model to the service by filling its seams with small functions that pass on the
 * service's own model, timers and log.
 */
#include "service/ModelSeams.h"

#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"

namespace qiro::service {

LogSink ServiceLog(ServiceObject& service) {
  // Holds the service by reference, so the sink must not outlive it.
  return [&service](std::u16string_view line, bool flush) { WriteLog(service.log, 2, line, flush); };
}

void InstallModelSeams(ServiceSeams& seams, std::shared_ptr<GisMapLibrary> mapLibrary) {
  seams.readLayerList = [](ServiceObject& service, const ConfigNode& layersElement) {
    ReadLayerList(&layersElement, service.model.layers);
  };
  seams.openLayer = [mapLibrary](ServiceObject& service, LayerRecord& layer) {
    return layer.OpenLayer(*mapLibrary, ServiceLog(service));
  };
  seams.loadLayerOpcConfig = [](ServiceObject& service, LayerRecord& layer) {
    // The rule object lasts for one call, but the periods it sets stay in service.timers for the
    // next layer.
    ServicePeriodRule periods(service.timers);
    LoadLayerOpcConfig(service.model.servers, layer, periods, ServiceLog(service));
  };
  seams.registerTags = [](ServiceObject& service, OpcServerRecord& server) {
    service.model.RegisterTags(server, ServiceLog(service));
  };
  seams.releaseGisRoot = [mapLibrary] { mapLibrary->Release(); };
}

}  // namespace qiro::service
