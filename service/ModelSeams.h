// Where the model joins the service's main loop: the layer list, opening the
// layers, reading their OPC configuration and registering the tags.
#pragma once

#include "service/Scheduler.h"
#include "service/model/LayerOpcConfig.h"
#include "service/model/Layers.h"

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// The GIS map library of the process (entry object released at the end).
GisMapLibrary& ServiceMapLibrary();

// Numbered lines of the model into the service's daily log.
LogSink ServiceLog(ServiceObject& service);

// Fills the seams of the layer list, the layers, the reader, the registry
// and the teardown of the tag tables and the map library.
void InstallModelSeams(ServiceSeams& seams);

}  // namespace qiro::service
