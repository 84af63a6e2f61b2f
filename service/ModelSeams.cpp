#include "service/ModelSeams.h"

#include <algorithm>

#include "platform/win32/Messages.h"
#include "service/ServiceMain.h"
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

int32_t ServicePeriodRule::UpkeepPeriod() const { return service_.upkeepPeriod; }

void ApplyPeriodRule(int32_t& pollPeriod, int32_t& upkeepPeriod, int32_t m) {
  const int32_t parityPeriod = m % 2 != 0 ? 2000 : 1000;  // -3 counts as odd
  if (pollPeriod == kPeriodNotSet)
    pollPeriod = std::max(m, 0);  // a negative rate would park the timer for weeks
  else
    pollPeriod = parityPeriod;
  upkeepPeriod = parityPeriod;
}

void ServicePeriodRule::Apply(int32_t serverType, int32_t m) {
  const bool ua = serverType == kServerUa;
  int32_t& pollPeriod = ua ? service_.pollUaPeriod : service_.pollDaPeriod;
  ApplyPeriodRule(pollPeriod, service_.upkeepPeriod, m);
  win32::HWND hwnd = service_.hiddenWindow.load();
  if (!hwnd) return;
  if (pollPeriod < kPeriodNotSet) win32::SetTimer(hwnd, ua ? IDT_POLLUA : IDT_POLLDA, win32::UINT(pollPeriod), nullptr);
  win32::SetTimer(hwnd, IDT_UPKEEP, win32::UINT(service_.upkeepPeriod), nullptr);
}

void InstallModelSeams(ServiceSeams& seams) {
  seams.readLayerList = [](ServiceObject& service, const ConfigNode& layersElement) {
    ReadLayerList(&layersElement, service.layers);
  };
  seams.openLayer = [](ServiceObject& service, LayerRecord& layer) {
    return layer.OpenLayer(ServiceMapLibrary(), ServiceLog(service));
  };
  seams.loadLayerOpcConfig = [](ServiceObject& service, LayerRecord& layer) {
    ServicePeriodRule periods(service);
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
