// Where the model joins the service's main loop: the layer list, opening the
// layers, reading their OPC configuration and registering the tags.
#pragma once

#include <memory>

#include "service/Scheduler.h"
#include "service/model/LayerOpcConfig.h"
#include "service/model/Layers.h"

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// Numbered lines of the model into the service's daily log.
LogSink ServiceLog(ServiceObject& service);

// Fills the seams of the layer list, the layers (opened through
// `mapLibrary`), the reader, the registry and the release of the map
// library's entry object. The seams keep the library.
void InstallModelSeams(ServiceSeams& seams, std::shared_ptr<GisMapLibrary> mapLibrary);

}  // namespace qiro::service
