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

CQiroOPCServApp::CQiroOPCServApp(ServiceObject*& service, ServicePartsInstaller installParts)
    : service_(service), installParts_(installParts) {
  // HIGH_PRIORITY_CLASS; without the right to raise it the process runs on.
  setpriority(PRIO_PROCESS, 0, -10);
}

int CQiroOPCServApp::Run(int argc, const char* const* argv) {
  uint32_t code = InitInstance(argc, argv);
  ExitInstance();
  return ProcessExitCode(code);
}

uint32_t CQiroOPCServApp::InitInstance(int argc, const char* const* argv) {
  win32::SetMessageBoxSink(&BoxToTerminalAndLog);
  // The main thread is a single-threaded apartment; a foreground run's loop
  // runs on it.
  comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  service_ = new ServiceObject;
  if (installParts_) installParts_(service_->seams);
  service_->versionBanner = ProgramVersionBanner();
  LoadServiceConfig(*service_);

  CCustomCommandLineInfo info;
  info.ParseCommandLine(argc, argv);
  SystemServiceActions actions(*service_);
  return ActOnCommandLine(info, actions);
}

void CQiroOPCServApp::ExitInstance() {
  if (ServiceObject* service = service_) {
    // The copy keeps the parts the seams hold until their release steps.
    ServiceSeams seams = service->seams;
    service->Destroy();
    service_ = nullptr;
    delete service;
    for (const auto* step : {&seams.releaseGisRoot, &seams.releaseDatabaseRoot})
      if (*step) (*step)();
  }
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}

}  // namespace qiro::service
