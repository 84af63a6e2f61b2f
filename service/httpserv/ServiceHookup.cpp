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

// One command server per process, run by the loop thread.
std::unique_ptr<CommandServer> g_commandServer;

CommandServerEnv ServiceEnv(ServiceObject& service) {
  CommandServerEnv env;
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

void StartHttpServers(ServiceObject& service) {
  if (!service.settings.HttpSupport) return;
  if (!g_commandServer) g_commandServer = std::make_unique<CommandServer>(ServiceEnv(service));
  g_commandServer->Start(service.settings);
}

void StopHttpServers(ServiceObject&) {
  if (!g_commandServer) return;
  g_commandServer->Stop();
  g_commandServer.reset();
}

}  // namespace

void InstallCommandServer(ServiceSeams& seams) {
  seams.startHttpServers = &StartHttpServers;
  seams.stopHttpServers = &StopHttpServers;
}

}  // namespace qiro::service::httpserv
