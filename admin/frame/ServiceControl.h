// The administrator's control of the data-collection service: its state
// for the Service menu, start, stop and restart through the service control
// manager, or through an elevated run of the service-control tool when the
// system asks for elevation. Failures are reported with one warning box.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/mfc/Types.h"

namespace qiro::admin {

inline constexpr char16_t kServiceName[] = u"QiroOPCService";
inline constexpr mfc::UINT kStrServiceStartFailed = 2084;
inline constexpr mfc::UINT kStrServiceStopFailed = 2085;
// How long a restart waits for the service to stop before it starts it.
inline constexpr mfc::DWORD kRestartStopWaitMs = 30000;

// Service state for the commands: 1 running, 0 any other state, -1 unknown
// (no service control manager, no such service, or the query failed).
enum ServiceState : int { kServiceUnknown = -1, kServiceNotRunning = 0, kServiceRunning = 1 };

// The string `stringId`, a line feed, "Error <code>" and, when the system
// has a text for the code, ": <text>".
std::u16string ServiceErrorText(mfc::UINT stringId, mfc::DWORD code);
// That text in a warning box.
void ShowServiceError(mfc::UINT stringId, mfc::DWORD code);

class ServiceController {
 public:
  // What the controller calls outside the service control manager; tests
  // replace them.
  struct Environment {
    std::function<int()> isUacActive;
    std::function<mfc::DWORD(mfc::HWND owner, std::u16string_view parameters)> runElevated;
  };
  static Environment SystemEnvironment();

  explicit ServiceController(std::u16string name = kServiceName, Environment env = SystemEnvironment());

  int QueryState() const;
  // TRUE when the request went through; errors are shown (a stop of a
  // service that does not run is not an error worth a box).
  bool Start(mfc::HWND owner);
  bool Stop(mfc::HWND owner);
  // Stop, then, once the service has stopped (at most kRestartStopWaitMs),
  // start.
  bool Restart(mfc::HWND owner);

  const std::u16string& Name() const { return name_; }

 private:
  bool WaitUntilStopped();
  // One elevated run of the service-control tool: "<verb> <name>".
  bool Elevated(mfc::HWND owner, std::u16string_view verb, mfc::UINT failedString);
  std::u16string name_;
  Environment env_;
};

}  // namespace qiro::admin
