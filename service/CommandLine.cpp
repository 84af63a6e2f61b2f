/*
 * Turns the program's arguments into one action. ParseCommandLine strips a leading '/' or '-' and
 * hands each argument to ParseParam, which only records the request; nothing runs until
 * ActOnCommandLine reads the finished record. There install and uninstall come before start, stop
 * and restart, these before running under the dispatcher, and the foreground run is last. The work
 * itself goes through ServiceActions.
 */
#include "service/CommandLine.h"

#include "platform/text/Text.h"

namespace qiro::service {

using text::EqualsNoCase;
using text::ToUpper;

void CCustomCommandLineInfo::ParseParam(std::u16string_view param, bool isSwitch, bool last) {
  if (!isSwitch || param.empty()) return;  // the framework's own parsing is not used
  char16_t second = param.size() > 1 ? ToUpper(param[1]) : u'\0';
  // Later switches overwrite earlier ones of the same kind: "/r /u" ends as uninstall.
  switch (ToUpper(param[0])) {
    case u'D': debugFlag = 1; break;
    case u'S': serviceFlag = 1; break;
    case u'R':
      if (param.size() == 1 || EqualsNoCase(param, u"Register")) {
        // startType is left alone here, so "/ra /r" still installs with automatic start.
        registerAction = 1;
      } else if (second == u'A') {
        // Only the second letter counts: /ra and /rauto mean the same.
        startType = kStartTypeAuto;
        registerAction = 1;
      } else if (second == u'M') {
        startType = kStartTypeDemand;
        registerAction = 1;
      }
      break;
    case u'U':
      if (param.size() == 1 || EqualsNoCase(param, u"UnRegister")) registerAction = -1;
      break;
    case u'T':
      if (param.size() == 1 || second == u'+') {
        controlAction = kControlStart;
      } else if (second == u'-') {
        controlAction = kControlStop;
      } else if (second == u'*') {
        controlAction = kControlRestart;
      }
      break;
    default: break;
  }
}

void CCustomCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::u16string arg = text::Utf8ToUtf16(argv[i]);
    bool isSwitch = !arg.empty() && (arg[0] == u'/' || arg[0] == u'-');
    ParseParam(isSwitch ? std::u16string_view(arg).substr(1) : std::u16string_view(arg), isSwitch, i == argc - 1);
  }
}

uint32_t ActOnCommandLine(const CCustomCommandLineInfo& info, ServiceActions& actions) {
  // With /s the program is the elevated child already and acts itself.
  auto direct = [&] { return info.serviceFlag != 0 || !actions.IsUacActive(); };
  if (info.registerAction == 1) return actions.InstallService(info.startType, info.serviceFlag);
  if (info.registerAction == -1) {
    if (direct()) return actions.UninstallService();
    ServiceActions::Elevated run = actions.RunSelfElevated(u"/s /u");
    // A child that finished has shown its own error; the box is for one that failed to start or is
    // still running.
    if (run.code != 0 && !run.finished) actions.ShowSetupError(kStringUnregisterFailed, run.code);
    return run.code;
  }
  switch (info.controlAction) {
    case kControlStart: return actions.StartOwnService(info.serviceFlag);
    case kControlStop: return actions.StopOwnService(info.serviceFlag);
    case kControlRestart: return direct() ? actions.RestartOwnService() : actions.RunSelfElevated(u"/s /t*").code;
    default: break;
  }
  if (info.serviceFlag) {
    actions.RunServiceDispatcher();
    return 0;
  }
  if (info.debugFlag && !actions.ServiceWindowExists()) actions.RunForeground();
  return 0;
}

}  // namespace qiro::service
