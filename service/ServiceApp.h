// The program: one application object that carries out the one action its
// command line asks for and ends.
#pragma once

#include <cstdint>

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// Fills the seams with the parts the program is built with.
using ServicePartsInstaller = void (*)(ServiceSeams& seams);

// A process exit code carries 8 bits: the Win32 code's low byte, and 1 for a
// failure whose low byte is 0.
int ProcessExitCode(uint32_t code);

class CQiroOPCServApp {
 public:
  // Raises the process priority (best effort), whatever the switches.
  // The run's service object lives in `service` (the process's g_service)
  // from InitInstance to ExitInstance; `installParts` fills its seams as it
  // is made.
  explicit CQiroOPCServApp(ServiceObject*& service, ServicePartsInstaller installParts = nullptr);

  // InitInstance, then ExitInstance; the process exit code: 0, or that of
  // the Win32 error code of a failed action.
  int Run(int argc, const char* const* argv);

 private:
  uint32_t InitInstance(int argc, const char* const* argv);
  void ExitInstance();

  ServiceObject*& service_;
  ServicePartsInstaller installParts_;
  bool comInitialized_ = false;
};

}  // namespace qiro::service
