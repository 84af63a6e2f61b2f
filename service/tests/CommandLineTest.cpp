// Switches of the command line and the action they choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "service/CommandLine.h"
#include "service/ServiceControl.h"

namespace qiro::service {
namespace {

// Checks how switches become settings and how those settings become one action. Parse turns a list
// of switches into a CCustomCommandLineInfo, with a program name put in front as argv has it. The
// first table looks at the parsed fields alone. The later tests hand the same parsed result to
// ActOnCommandLine together with a FakeActions, which logs each requested action as text and
// returns preset results, so no real service is touched. The last test covers the quoted command
// line built for a program path.
CCustomCommandLineInfo Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "QiroOPCService");
  CCustomCommandLineInfo info;
  info.ParseCommandLine(int(args.size()), args.data());
  return info;
}

TEST(CommandLine, ParseTable) {
  struct Case {
    std::vector<const char*> args;
    // The rows give these five values in this order. With no switch, startType is 63 and the
    // others are 0. A register switch gives 1 and an unregister switch -1. For /T, start is 1,
    // stop is -1 and restart is 42, which is the character code of '*'.
    int32_t service, startType, reg, debug, control;
  } cases[] = {
      {{}, 0, 63, 0, 0, 0},
      {{"/RA"}, 0, 1, 1, 0, 0},
      {{"/ra"}, 0, 1, 1, 0, 0},
      {{"-rAuto"}, 0, 1, 1, 0, 0},
      {{"/rm"}, 0, 0, 1, 0, 0},
      {{"/RManual"}, 0, 0, 1, 0, 0},
      {{"/R"}, 0, 63, 1, 0, 0},
      {{"/Register"}, 0, 63, 1, 0, 0},
      {{"/REGISTER"}, 0, 63, 1, 0, 0},
      {{"/Rx"}, 0, 63, 0, 0, 0},
      {{"/Registry"}, 0, 63, 0, 0, 0},
      {{"/U"}, 0, 63, -1, 0, 0},
      {{"/unregister"}, 0, 63, -1, 0, 0},
      {{"/Uninstall"}, 0, 63, 0, 0, 0},
      {{"/T"}, 0, 63, 0, 0, 1},
      {{"/T+"}, 0, 63, 0, 0, 1},
      {{"/t-"}, 0, 63, 0, 0, -1},
      {{"/T*"}, 0, 63, 0, 0, 42},
      {{"/Tx"}, 0, 63, 0, 0, 0},
      {{"-s"}, 1, 63, 0, 0, 0},
      {{"/Service"}, 1, 63, 0, 0, 0},
      {{"/D"}, 0, 63, 0, 1, 0},
      {{"/Dbg"}, 0, 63, 0, 1, 0},
      {{"s", "d", "ra", "t"}, 0, 63, 0, 0, 0},  // not switches
      {{"/", "-", "/x", "/?"}, 0, 63, 0, 0, 0},
      {{"/r", "/u"}, 0, 63, -1, 0, 0},  // last one wins
      {{"/u", "/r"}, 0, 63, 1, 0, 0},
      {{"/ra", "/rm"}, 0, 0, 1, 0, 0},
      {{"/rm", "/r"}, 0, 0, 1, 0, 0},  // /r keeps a given start type
      {{"/t+", "/t*", "/t-"}, 0, 63, 0, 0, -1},
      {{"/s", "/ra"}, 1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The switches of the row, joined for the failure message, since the numbers alone would not
    // tell which row failed.
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    CCustomCommandLineInfo info = Parse(c.args);
    EXPECT_EQ(info.serviceFlag, c.service) << shown;
    EXPECT_EQ(info.startType, c.startType) << shown;
    EXPECT_EQ(info.registerAction, c.reg) << shown;
    EXPECT_EQ(info.debugFlag, c.debug) << shown;
    EXPECT_EQ(info.controlAction, c.control) << shown;
  }
}

// Records what was asked of it and answers as told.
class FakeActions : public ServiceActions {
 public:
  // The answers to the two queries. The queries leave no entry in calls, so a row where nothing is
  // done expects an empty list.
  bool uac = false;
  bool windowExists = false;
  uint32_t result = 0;                               // of install, uninstall, start, stop, restart
  // The exit code, then whether a child ran to its end. With false ActOnCommandLine shows a box
  // itself; with true it only passes the code on.
  ServiceActions::Elevated elevatedResult{0, true};  // of RunSelfElevated
  std::vector<std::string> calls;

  uint32_t InstallService(int32_t startType, int32_t serviceFlag) override {
    return Record("install " + std::to_string(startType) + " " + std::to_string(serviceFlag));
  }
  uint32_t UninstallService() override { return Record("uninstall"); }
  uint32_t StartOwnService(int32_t serviceFlag) override { return Record("start " + std::to_string(serviceFlag)); }
  uint32_t StopOwnService(int32_t serviceFlag) override { return Record("stop " + std::to_string(serviceFlag)); }
  uint32_t RestartOwnService() override { return Record("restart"); }
  // The parameters are recorded as UTF-8, so that they compare with the plain strings of the
  // tables.
  Elevated RunSelfElevated(std::u16string_view parameters) override {
    calls.push_back("elevated " + text::Utf16ToUtf8(parameters));
    return elevatedResult;
  }
  void ShowSetupError(uint32_t stringId, uint32_t errorCode) override {
    calls.push_back("box " + std::to_string(stringId) + " " + std::to_string(errorCode));
  }
  bool IsUacActive() override { return uac; }
  void RunServiceDispatcher() override { calls.push_back("dispatcher"); }
  bool ServiceWindowExists() override { return windowExists; }
  void RunForeground() override { calls.push_back("foreground"); }

 private:
  // Keeps the calls in order and gives the same result for each of the service actions, so a test
  // sets one value to make any of them fail.
  uint32_t Record(std::string call) {
    calls.push_back(std::move(call));
    return result;
  }
};

// The first rows drop the winning switch step by step and so show the order: register or
// unregister, then control, then service, then debug. In the first row /ra follows /u and replaces
// it, so the call is "install 1 1": start type 1, service flag 1.
TEST(CommandLine, PrecedenceTable) {
  struct Case {
    std::vector<const char*> args;
    bool uac;
    bool windowExists;
    std::vector<std::string> calls;
  } cases[] = {
      {{}, false, false, {}},
      {{"/d", "/s", "/t", "/u", "/ra"}, false, false, {"install 1 1"}},
      {{"/d", "/s", "/t", "/u"}, false, false, {"uninstall"}},
      {{"/d", "/s", "/t-"}, false, false, {"stop 1"}},
      {{"/d", "/t+"}, false, false, {"start 0"}},
      {{"/t*"}, false, false, {"restart"}},
      {{"/d", "/s"}, false, false, {"dispatcher"}},
      {{"/d"}, false, false, {"foreground"}},
      {{"/d"}, false, true, {}},  // the loop runs already
      // UAC active: uninstall and restart re-run elevated unless /s was given;
      // install, start and stop decide it themselves.
      {{"/u"}, true, false, {"elevated /s /u"}},
      {{"/s", "/u"}, true, false, {"uninstall"}},
      {{"/t*"}, true, false, {"elevated /s /t*"}},
      {{"/s", "/t*"}, true, false, {"restart"}},
      {{"/rm"}, true, false, {"install 0 0"}},
      {{"/t-"}, true, false, {"stop 0"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    // A new fake for each row, because calls only grows and would carry over into the next
    // comparison.
    FakeActions actions;
    actions.uac = c.uac;
    actions.windowExists = c.windowExists;
    // The exit code is 0 in each row, since both result and elevatedResult keep their zero
    // defaults.
    EXPECT_EQ(ActOnCommandLine(Parse(c.args), actions), 0u) << shown;
    EXPECT_EQ(actions.calls, c.calls) << shown;
  }
}

TEST(CommandLine, FailuresBecomeTheExitCode) {
  FakeActions actions;
  actions.result = 1060;
  // The code of a failed action comes back unchanged, here for stop and for install.
  EXPECT_EQ(ActOnCommandLine(Parse({"/t-"}), actions), 1060u);
  EXPECT_EQ(ActOnCommandLine(Parse({"/ra"}), actions), 1060u);

  FakeActions refused;
  refused.uac = true;
  refused.elevatedResult = {1223, false};  // the user refused: no child ran
  EXPECT_EQ(ActOnCommandLine(Parse({"/u"}), refused), 1223u);
  // One attempt and one box with the same code: the refusal does not lead to an uninstall without
  // elevation.
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"elevated /s /u", "box 2052 1223"}));

  FakeActions late;
  late.uac = true;
  late.elevatedResult = {259, false};  // still running after the wait
  EXPECT_EQ(ActOnCommandLine(Parse({"/u"}), late), 259u);
  EXPECT_EQ(late.calls, (std::vector<std::string>{"elevated /s /u", "box 2052 259"}));
  // Restart takes the same path as uninstall. The calls were compared before this line, because
  // this run adds its own entries to the list.
  EXPECT_EQ(ActOnCommandLine(Parse({"/t*"}), late), 259u);

  FakeActions childFailed;
  childFailed.uac = true;
  childFailed.elevatedResult = {36, true};  // the child showed its own box
  EXPECT_EQ(ActOnCommandLine(Parse({"/u"}), childFailed), 36u);
  EXPECT_EQ(childFailed.calls, std::vector<std::string>{"elevated /s /u"});
}

// The program is put in quotes so that blanks and tabs in its path stay part of one argument. A
// quote inside the path would end that argument early: a" /tmp/evil "b would read as more than one
// word. Such a path gives nullopt, even when a backslash stands before the quote.
TEST(RegisteredCommandLine, TheProgramInQuotesOrNothing) {
  struct Case {
    const char16_t* program;
    const char16_t* line;  // null: refused
  } cases[] = {
      {u"/opt/qiro/QiroOPCService", u"\"/opt/qiro/QiroOPCService\" /s"},
      {u"/opt/Qiro OPC/bin\tx/QiroOPCService", u"\"/opt/Qiro OPC/bin\tx/QiroOPCService\" /s"},
      {u"/opt/a\\b\\/QiroOPCService", u"\"/opt/a\\b\\/QiroOPCService\" /s"},  // backslashes in names
      {u"/opt/a\" /tmp/evil \"b/QiroOPCService", nullptr},
      {u"/opt/a\"/QiroOPCService", nullptr},
      {u"/opt/a\\\"b/QiroOPCService", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::u16string> line = RegisteredCommandLine(c.program);
    if (c.line) {
      // Compared as an optional, so that an unexpected refusal fails the check instead of reading
      // an empty value.
      EXPECT_EQ(line, std::optional<std::u16string>(c.line)) << text::Utf16ToUtf8(c.program);
    } else {
      EXPECT_EQ(line, std::nullopt) << text::Utf16ToUtf8(c.program);
    }
  }
}

}  // namespace
}  // namespace qiro::service
