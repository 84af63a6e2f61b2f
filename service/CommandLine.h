// The program's command line and the one action it asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qiro::service {

// Start types of the command line (not the manager's numbers).
inline constexpr int32_t kStartTypeAuto = 1;
inline constexpr int32_t kStartTypeDemand = 0;
inline constexpr int32_t kStartTypeNotGiven = 63;

inline constexpr int32_t kControlStart = 1;
inline constexpr int32_t kControlStop = -1;
inline constexpr int32_t kControlRestart = 42;

class CCustomCommandLineInfo {
 public:
  int32_t serviceFlag = 0;  // /s: run under the service manager; already elevated
  int32_t startType = kStartTypeNotGiven;
  int32_t registerAction = 0;  // 1 install or reconfigure, -1 uninstall
  int32_t debugFlag = 0;       // /d: run the loop in the foreground
  int32_t controlAction = 0;   // kControlStart, kControlStop, kControlRestart

  // One argument; for a switch `param` comes without its '/' or '-'.
  void ParseParam(std::u16string_view param, bool isSwitch, bool last);
  // Every argument after the program name (UTF-8).
  void ParseCommandLine(int argc, const char* const* argv);
};

// The program's actions, a seam so the choice among them can be tested
// without a service manager. Results are 0 or the Win32 error code.
class ServiceActions {
 public:
  virtual ~ServiceActions() = default;
  virtual uint32_t InstallService(int32_t startType, int32_t serviceFlag) = 0;
  virtual uint32_t UninstallService() = 0;
  virtual uint32_t StartOwnService(int32_t serviceFlag) = 0;
  virtual uint32_t StopOwnService(int32_t serviceFlag) = 0;
  virtual uint32_t RestartOwnService() = 0;
  // Runs the program elevated with the parameters and waits for it.
  struct Elevated {
    uint32_t code = 0;      // the child's exit code, the error of its start, or
                            // STILL_ACTIVE (259) when it has not finished in time
    bool finished = false;  // the child ran to its end and showed its own errors
  };
  virtual Elevated RunSelfElevated(std::u16string_view parameters) = 0;
  virtual void ShowSetupError(uint32_t stringId, uint32_t errorCode) = 0;
  virtual bool IsUacActive() = 0;
  virtual void RunServiceDispatcher() = 0;
  virtual bool ServiceWindowExists() = 0;
  virtual void RunForeground() = 0;
};

inline constexpr uint32_t kStringNeedsWindows2000 = 2050;
inline constexpr uint32_t kStringRegisterFailed = 2051;
inline constexpr uint32_t kStringUnregisterFailed = 2052;
inline constexpr uint32_t kStringAppTitle = 57344;

// Carries out the first action that applies; the process exit code.
uint32_t ActOnCommandLine(const CCustomCommandLineInfo& info, ServiceActions& actions);

}  // namespace qiro::service
