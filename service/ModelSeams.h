// Where the model joins the service's main loop: the layer list, opening the
// layers, reading their OPC configuration and registering the tags.
#pragma once

#include "service/model/LayerOpcConfig.h"
#include "service/model/Layers.h"

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// The GIS map library of the process (entry object released at the end).
GisMapLibrary& ServiceMapLibrary();

// Numbered lines of the model into the service's daily log.
LogSink ServiceLog(ServiceObject& service);

// The period rule on one kind's poll period and the upkeep period, for the
// m of one server element: the first element of a kind polls at m; every
// later one, and the upkeep, at 2000 ms for an odd m and 1000 ms for an
// even one. A negative m sets no poll period below 0.
void ApplyPeriodRule(int32_t& pollPeriod, int32_t& upkeepPeriod, int32_t m);

// The period rule over the service's periods; it sets the kind's poll timer
// (once its period is set) and the upkeep timer at once.
class ServicePeriodRule : public PeriodRule {
 public:
  explicit ServicePeriodRule(ServiceObject& service) : service_(service) {}
  int32_t UpkeepPeriod() const override;
  void Apply(int32_t serverType, int32_t m) override;

 private:
  ServiceObject& service_;
};

// Fills the seams of the layer list, the layers, the reader, the registry
// and the teardown of the tag tables and the map library.
void InstallModelSeams(ServiceSeams& seams);

}  // namespace qiro::service
