// The model of one service run: the layers, the OPC server records read from
// their configuration, and the tag registry with the value store. The
// registry points into the records' tag maps, so the model owns both and
// forgets the registered tags before any record goes.
#pragma once

#include <vector>

#include "service/model/LayerRecord.h"
#include "service/model/OpcServerRecord.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

struct ServiceModel {
  ServiceModel() = default;
  ~ServiceModel() { ClearServers(); }
  ServiceModel(const ServiceModel&) = delete;
  ServiceModel& operator=(const ServiceModel&) = delete;

  std::vector<LayerRecord> layers;
  // Records keep their address for their whole life. Records are added to
  // the end; the list is emptied only through ClearServers.
  ServerList servers;
  // Guarded by the service's DataLock.
  TagStore tags;

  // Forgets the registered tags, then drops the records (closing their
  // connections). TagIDs and value records stay.
  void ClearServers() {
    tags.ForgetTagConfigs();
    servers.clear();
  }
  // Registers every tag of the server that has no TagID yet.
  void RegisterTags(OpcServerRecord& server, const LogSink& log) {
    for (auto& [key, tag] : server.tags) RegisterTag(tags, server, tag, log, &key);
  }
};

}  // namespace qiro::service
