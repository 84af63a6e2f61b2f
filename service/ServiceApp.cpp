#include "service/ServiceApp.h"

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "platform/com/Activation.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"
#include "service/CommandLine.h"
#include "service/ServiceConfig.h"
#include "service/ServiceControl.h"
#include "service/ServiceObject.h"
#include "service/VersionText.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

namespace {

// Boxes of the installer and controller go to the terminal and the log.
int BoxToTerminalAndLog(win32::HWND, std::u16string_view text, std::u16string_view caption, win32::UINT) {
  std::u16string line = Format(u"%s: %s", caption, text);
  std::fprintf(stderr, "%s\n", text::Utf16ToUtf8(line).c_str());
  WriteLog(1, line, true);
  return win32::IDOK;
}

}  // namespace

int ProcessExitCode(uint32_t code) {
  if (code == 0) return 0;
  return (code & 0xFF) != 0 ? int(code & 0xFF) : 1;
}

CQiroOPCServApp::CQiroOPCServApp(ServicePartsInstaller installParts) : installParts_(installParts) {
  // HIGH_PRIORITY_CLASS; without the right to raise it the process runs on.
  setpriority(PRIO_PROCESS, 0, -10);
}

int CQiroOPCServApp::Run(int argc, const char* const* argv) {
  SystemServiceActions actions;
  uint32_t code = InitInstance(argc, argv, actions);
  ExitInstance();
  return ProcessExitCode(code);
}

uint32_t CQiroOPCServApp::InitInstance(int argc, const char* const* argv, ServiceActions& actions) {
  win32::SetMessageBoxSink(&BoxToTerminalAndLog);
  // The main thread is a single-threaded apartment; a foreground run's loop
  // runs on it.
  comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  g_service = new ServiceObject;
  if (installParts_) installParts_(g_service->seams);
  g_service->versionBanner = ProgramVersionBanner();
  LoadServiceConfig(*g_service);

  CCustomCommandLineInfo info;
  info.ParseCommandLine(argc, argv);
  return ActOnCommandLine(info, actions);
}

void CQiroOPCServApp::ExitInstance() {
  if (ServiceObject* service = g_service) {
    ServiceSeams seams = service->seams;
    service->Destroy();
    g_service = nullptr;
    delete service;
    for (const auto* step : {&seams.releaseGisRoot, &seams.releaseDatabaseRoot})
      if (*step) (*step)();
  }
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}

}  // namespace qiro::service
