/*
 * Adapts the passes to the service object: each function builds a fresh PassParts from the service
 * and forwards to the overload that takes it. InstallSourceSeams then hangs these functions on the
 * service's seams, so that a call through a seam arrives here with the service as its argument.
 */
#include "service/sources/ServerPasses.h"

#include "service/ServiceObject.h"

namespace qiro::service {

namespace {

// The parts of the service the passes use; the OPC DA steps are the
// service's OPC DA seams, bound to it.
PassParts PartsOf(ServiceObject& service) {
  // Whether a seam is set is tested here, once per call of a pass, and an unset one leaves its
  // step empty, which the passes skip. The steps and the server list refer to the service rather
  // than copy it, so the parts must not outlive it; the callers below use them only as a
  // temporary.
  ServiceSeams& seams = service.seams;
  DaSourceSteps da;
  if (seams.connectDaServer)
    da.connect = [&service](DaServerRecord& record) { service.seams.connectDaServer(service, record); };
  if (seams.readDaTagSync)
    da.readSync = [&service](DaServerRecord& record, const std::u16string& key, TagConfig& tag) {
      service.seams.readDaTagSync(service, record, key, tag);
    };
  if (seams.keepDaServerConnected)
    da.keepConnected = [&service](DaServerRecord& record) { service.seams.keepDaServerConnected(service, record); };
  return {service.model.servers, service.sourceParts(), std::move(da)};
}

}  // namespace

void ConnectServer(ServiceObject& service, OpcServerRecord& record) { ConnectServer(PartsOf(service), record); }

void ReadTagAsync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  ReadTagAsync(PartsOf(service), record, key, tag);
}

void ReadTagSync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  ReadTagSync(PartsOf(service), record, key, tag);
}

void PollUaServers(ServiceObject& service) { PollServers(PartsOf(service), kServerUa); }
void PollDaServers(ServiceObject& service) { PollServers(PartsOf(service), kServerDa); }

void KeepServersConnected(ServiceObject& service) { KeepServersConnected(PartsOf(service)); }
void TakeUpEndedConnects(ServiceObject& service) { TakeUpEndedConnects(PartsOf(service)); }

void InstallSourceSeams(ServiceSeams& seams) {
  // ConnectServer also has an overload on PassParts; the lambda's argument picks the one on the
  // service.
  seams.connectServer = [](ServiceObject& service, OpcServerRecord& record) { ConnectServer(service, record); };
  seams.pollUaServers = &PollUaServers;
  seams.pollDaServers = &PollDaServers;
  seams.keepServersConnected = [](ServiceObject& service) { KeepServersConnected(service); };
  seams.takeUpEndedConnects = [](ServiceObject& service) { TakeUpEndedConnects(service); };
}

}  // namespace qiro::service
