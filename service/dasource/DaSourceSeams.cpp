/*
 * Fills the service's DA seams with lambdas that forward to the DA source functions or to the
 * bridge itself. Each lambda holds a copy of the shared pointer, so they all work on one binding
 * state and the pointer lasts until the last of them goes. The other two overloads differ just in
 * where the bridge comes from.
 */
#include "service/dasource/DaSourceSeams.h"

#include "platform/text/Text.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/dasource/DaBridge.h"
#include "service/dasource/DaSource.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

void InstallDaSourceSeams(ServiceSeams& seams, std::shared_ptr<DaBridge> bridge) {
  seams.connectDaServer = [bridge](ServiceObject& service, DaServerRecord& record) {
    ConnectDaServer(service.sourceParts(), *bridge, record);
  };
  seams.readDaTagSync = [bridge](ServiceObject& service, DaServerRecord& record, const std::u16string& key,
                                 TagConfig& tag) { ReadDaTagSync(service.sourceParts(), *bridge, record, key, tag); };
  seams.keepDaServerConnected = [bridge](ServiceObject& service, DaServerRecord& record) {
    KeepDaServerConnected(service.sourceParts(), *bridge, record);
  };
  seams.attachDaBridgeLog = [bridge](ServiceObject&) {
    // Static, so the pointer handed to the bridge stays valid after this lambda returns.
    static const std::string prefix = text::Utf16ToUtf8(logmsg::kDaBridgeLogPrefix);
    bridge->SetLogCallback(&DaHelperLogCallback, nullptr, prefix.c_str());
  };
  seams.disconnectDaServers = [bridge](ServiceObject& service) { DisconnectDaServers(service.model.servers, *bridge); };
  seams.unloadDaBridge = [bridge](ServiceObject&) { bridge->Unload(); };
}

void InstallDaSourceSeams(ServiceSeams& seams) { InstallDaSourceSeams(seams, std::make_shared<DaBridge>()); }

void InstallDaSourceSeams(ServiceSeams& seams, DaBridge& bridge) {
  // The empty deleter leaves ownership with the caller: dropping the last seam does not destroy
  // the bridge.
  InstallDaSourceSeams(seams, std::shared_ptr<DaBridge>(&bridge, [](DaBridge*) {}));
}

}  // namespace qiro::service
