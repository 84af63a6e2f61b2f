// The program as its own installer and controller through the service
// manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/Types.h"
#include "service/CommandLine.h"

namespace qiro::service {

struct ServiceObject;

class SystemServiceActions : public ServiceActions {
 public:
  // A foreground run runs the loop of `service`.
  explicit SystemServiceActions(ServiceObject& service) : service_(service) {}

  uint32_t InstallService(int32_t startType, int32_t serviceFlag) override;
  uint32_t UninstallService() override;
  uint32_t StartOwnService(int32_t serviceFlag) override;
  uint32_t StopOwnService(int32_t serviceFlag) override;
  uint32_t RestartOwnService() override;
  Elevated RunSelfElevated(std::u16string_view parameters) override;
  void ShowSetupError(uint32_t stringId, uint32_t errorCode) override;
  bool IsUacActive() override;
  void RunServiceDispatcher() override;
  bool ServiceWindowExists() override;
  void RunForeground() override;

  // How long an elevated child and a stopping service are waited for.
  win32::DWORD elevatedWaitMs = 30000;
  win32::DWORD stopWaitMs = 30000;

 private:
  ServiceObject& service_;
};

// The command line the service manager stores: the program in double
// quotes, then " /s"; nullopt when the manager would split it into anything
// else (a quote in a folder name), so that no other program can be started.
std::optional<std::u16string> RegisteredCommandLine(std::u16string_view program);

// The text of a setup error box: the string, "\nError %d", and ": " with the
// system's text for the code when it has one.
std::u16string SetupErrorText(uint32_t stringId, uint32_t errorCode);

}  // namespace qiro::service
