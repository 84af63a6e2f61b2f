// Where the main loop reaches the service's other parts: layers, OPC
// sources, value store, write pass, command server and the OPC DA bridge.
// Each seam does nothing until its part is linked in; tests put their own.
#pragma once

#include <functional>
#include <string>

namespace qiro {
struct ConfigNode;
}

namespace qiro::service {

struct ServiceObject;
struct LayerRecord;
struct OpcServerRecord;
struct DaServerRecord;
struct TagConfig;

struct ServiceSeams {
  using Step = std::function<void(ServiceObject&)>;

  // Configuration: append the layers of the "OPC-Layers" element.
  std::function<void(ServiceObject&, const ConfigNode& layersElement)> readLayerList;

  // Layers: open (or reopen) a layer; true while it is open.
  std::function<bool(ServiceObject&, LayerRecord&)> openLayer;
  // Read a newly opened layer's OPC configuration into the server list.
  std::function<void(ServiceObject&, LayerRecord&)> loadLayerOpcConfig;
  // Give every tag of the server that has no TagID yet its TagID.
  std::function<void(ServiceObject&, OpcServerRecord&)> registerTags;
  // (Re)connect one server.
  std::function<void(ServiceObject&, OpcServerRecord&)> connectServer;

  Step writePendingValues;    // the write pass
  Step endWriteFolds;         // the write pass's folded failure lines end (the stop)
  Step pollUaServers;         // timer 6
  Step pollDaServers;         // timer 7
  Step keepServersConnected;  // timer 9
  Step takeUpEndedConnects;   // WM_SVC_CONNECTED: a connect ended on its worker

  // OPC DA source: the OPC DA part of connecting one record, of reading one
  // polled tag synchronously, and of one upkeep step. Unset: DA is skipped.
  std::function<void(ServiceObject&, DaServerRecord&)> connectDaServer;
  std::function<void(ServiceObject&, DaServerRecord&, const std::u16string& key, TagConfig&)> readDaTagSync;
  std::function<void(ServiceObject&, DaServerRecord&)> keepDaServerConnected;

  Step startHttpServers;
  Step stopHttpServers;

  // OPC DA bridge: bind it and hand it DaHelperLogCallback (debug mode);
  // bind it and disconnect all its servers (end of the loop); unload it.
  Step attachDaBridgeLog;
  Step disconnectDaServers;
  Step unloadDaBridge;

  // Teardown at exit, after the service object (and with it the model) is
  // gone, in this order: the GIS map library's and the database library's
  // entry objects.
  std::function<void()> releaseGisRoot;
  std::function<void()> releaseDatabaseRoot;
};

}  // namespace qiro::service
