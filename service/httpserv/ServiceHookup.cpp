/*
 * Connects the service's start and stop seams to one command server that exists only between them.
 * Starting builds the server on demand and hands it the current settings; stopping ends and
 * destroys it, so the next start builds a new one with a fresh environment. Stopping without a
 * server does nothing, which covers a run with HttpSupport off.
 */
#include "service/httpserv/ServiceHookup.h"

#include <memory>

#include "common/helpers/ModuleVersion.h"
#include "platform/text/Text.h"
#include "service/ModulePath.h"
#include "service/ServiceObject.h"
#include "service/VersionText.h"
#include "service/httpserv/CommandServer.h"
#include "service/log/DailyLog.h"

namespace qiro::service::httpserv {

namespace {

CommandServerEnv ServiceEnv(ServiceObject& service) {
  CommandServerEnv env;
  // Holds the service by reference, so the service must outlive the server that logs through this.
  env.log = [&service](uint16_t level, std::u16string_view line, bool flush) {
    WriteLog(service.log, level, line, flush);
  };
  env.resolvePath = [](std::u16string_view name) -> std::optional<std::u16string> {
    std::u16string path;
    if (!MakeModulePath(name, path)) return std::nullopt;
    return path;
  };
  ModuleVersion version;
  GetModuleVersion(nullptr, version);
  env.versionUtf8 = text::Utf16ToUtf8(FormatVersionText(version));
  return env;
}

// The command server of a run, made at its start; the seams keep it.
using ServerSlot = std::shared_ptr<std::unique_ptr<CommandServer>>;

void StartHttpServers(ServiceObject& service, const ServerSlot& server) {
  if (!service.settings.HttpSupport) return;
  if (!*server) *server = std::make_unique<CommandServer>(ServiceEnv(service));
  (*server)->Start(service.settings);
}

void StopHttpServers(const ServerSlot& server) {
  if (!*server) return;
  (*server)->Stop();
  server->reset();
}

}  // namespace

void InstallCommandServer(ServiceSeams& seams) {
  // Both closures share this one slot, so the stop seam finds the server that the start seam put
  // there later.
  auto server = std::make_shared<std::unique_ptr<CommandServer>>();
  seams.startHttpServers = [server](ServiceObject& service) { StartHttpServers(service, server); };
  seams.stopHttpServers = [server](ServiceObject&) { StopHttpServers(server); };
}

}  // namespace qiro::service::httpserv
