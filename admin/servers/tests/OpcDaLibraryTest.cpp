// The bridge binding's states with a scripted module, and the log lines it
// hands to the main frame.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/servers/OpcDaLibrary.h"
#include "platform/mfc/App.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin {
namespace {

using namespace mfc;

// Receives WM_LOGLINE through its message map and keeps both parameters. The two vectors grow
// together, so kinds[i] belongs to lines[i].
class LogWindow : public CWnd {
 public:
  std::vector<std::u16string> lines;
  std::vector<WPARAM> kinds;
  LRESULT OnLogLine(WPARAM kind, LPARAM line) {
    kinds.push_back(kind);
    // lParam carries only a pointer; the characters are copied here, so the later checks do not
    // depend on the sender's buffer.
    lines.emplace_back(reinterpret_cast<const char16_t*>(line));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LogWindow, CWnd)
  ON_MESSAGE(WM_LOGLINE, &LogWindow::OnLogLine)
END_MESSAGE_MAP()

// A module that has the exports in `present`; counts loads and frees and
// records the log registration.
struct ScriptedModule {
  bool loads = true;
  std::set<std::string> missing;
  int loadCount = 0;
  int freeCount = 0;
  // These are static because the exports below are plain functions that get no object pointer.
  // They keep their values from one module to the next, so SetUp resets the callback, the context
  // and the disconnect count before each fixture test.
  static inline LogCallback callback = nullptr;
  static inline void* context = nullptr;
  static inline std::string prefix;
  static inline int disconnects = 0;

  static int32_t SetLog(LogCallback cb, void* ctx, const char* p) {
    callback = cb;
    context = ctx;
    // A null prefix is recorded as a visible word, so the check for an empty prefix fails if null
    // was passed instead.
    prefix = p ? p : "(null)";
    return 0;
  }
  static int32_t Disconnect() { return ++disconnects; }
  static void Other() {}

  OpcDaModuleAccess Access() {
    // Its address serves as a non-null module handle; the accessors below never read through it.
    static int token;
    return {[this](std::u16string_view name) -> win32::HMODULE {
              ++loadCount;
              EXPECT_EQ(name, u"qiroopcda.dll");
              return loads ? reinterpret_cast<win32::HMODULE>(&token) : nullptr;
            },
            [this](win32::HMODULE, const char* name) -> void* {
              if (missing.count(name)) return nullptr;
              if (std::string(name) == "setLogCallback") return reinterpret_cast<void*>(&SetLog);
              if (std::string(name) == "opcDisconnectServers") return reinterpret_cast<void*>(&Disconnect);
              // Any other name that is not in `missing` resolves to one placeholder, so the lookup
              // succeeds without a real implementation for each export.
              return reinterpret_cast<void*>(&Other);
            },
            [this](win32::HMODULE) { ++freeCount; }};
  }
};

class OpcDaBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedModule::callback = nullptr;
    ScriptedModule::context = nullptr;
    ScriptedModule::disconnects = 0;
    // The frame window is created before it becomes the main window; the binding is later expected
    // to hand this frame to the module as its log context.
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 1, 1}, nullptr, 0));
    app.m_pMainWnd = &frame;
  }
  void TearDown() override {
    UnbindOPCDALibrary();
    SetOpcDaModuleAccess({});
    app.m_pMainWnd = nullptr;
  }
  CWinApp app{u"QiroOPCAdmin"};
  LogWindow frame;
};

TEST_F(OpcDaBinding, StatesFollowTheLoadAndTheExports) {
  // `frees` is the count right after the first bind: 0 when nothing was loaded, 1 when a loaded
  // module lacked a needed export and was let go at once, 0 when the module stays bound.
  struct Case {
    const char* name;
    bool loads;
    std::set<std::string> missing;
    int result;
    uint8_t state;
    int frees;
  };
  const Case cases[] = {
      {"file missing", false, {}, 0, kOpcDaFailed, 0},
      {"one export missing", true, {"opcRefreshAsyncGroups"}, 0, kOpcDaFailed, 1},
      {"first export missing", true, {"opcConnectToHost"}, 0, kOpcDaFailed, 1},
      {"getVersion is not needed", true, {"getVersion"}, 1, kOpcDaBound, 0},
      {"complete", true, {}, 1, kOpcDaBound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModule module;
    module.loads = c.loads;
    module.missing = c.missing;
    SetOpcDaModuleAccess(module.Access());
    EXPECT_EQ(BindOPCDALibrary(), c.result);
    EXPECT_EQ(OpcDaBindingState(), c.state);
    EXPECT_EQ(module.freeCount, c.frees);
    // A failed binding is not tried again; a bound one is not loaded again.
    EXPECT_EQ(BindOPCDALibrary(), c.result);
    // Two bind calls have been made by now, yet only one load is counted, for failed and
    // successful cases alike.
    EXPECT_EQ(module.loadCount, 1);
    if (c.result) {
      EXPECT_EQ(ScriptedModule::callback, &OPCDALogToFrame);
      EXPECT_EQ(ScriptedModule::context, &frame);
      EXPECT_EQ(ScriptedModule::prefix, "");
    }
    // Unbinding also resets a failed state to "not tried", which lets the next case load its own
    // module.
    UnbindOPCDALibrary();
    EXPECT_EQ(OpcDaBindingState(), kOpcDaNotTried);
    // With an export missing, the bind has already freed the module, so unbinding must leave the
    // count at 1; for a bound module this is where the count goes from 0 to 1.
    EXPECT_EQ(module.freeCount, c.loads ? 1 : 0) << "a loaded module is freed once";
  }
}

TEST_F(OpcDaBinding, UnbindingDisconnectsAndTheNextBindLoadsAgain) {
  ScriptedModule module;
  SetOpcDaModuleAccess(module.Access());
  ASSERT_EQ(BindOPCDALibrary(), 1);
  UnbindOPCDALibrary();
  EXPECT_EQ(ScriptedModule::disconnects, 1) << "connections end before the code goes";
  // SetUp clears this pointer before the bind and the bind sets it, so null here means that
  // unbinding called setLogCallback again with a null callback.
  EXPECT_EQ(ScriptedModule::callback, nullptr) << "the log callback is taken back";
  EXPECT_EQ(BindOPCDALibrary(), 1);
  EXPECT_EQ(module.loadCount, 2);
}

TEST(OpcDaLogLine, StampThenTheLineUnchanged) {
  win32::SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 7;
  t.wMinute = 8;
  t.wSecond = 9;
  // Single digits are padded to two, month 3 becoming "03". No separator follows the seconds: the
  // blank in this result belongs to the line itself, and the next case, which has none, runs
  // straight on as "09Сервер".
  EXPECT_EQ(FormatOPCDALogLine(t, u" Processing load address space "),
            u"[OPC DA] 2024-03-05 07:08:09 Processing load address space ");
  EXPECT_EQ(FormatOPCDALogLine(t, u"Сервер"), u"[OPC DA] 2024-03-05 07:08:09Сервер");
}

TEST_F(OpcDaBinding, LinesGoToTheFrameAsLogLines) {
  OPCDALogToFrame(u" Find OPCDA-server: Qiro.SimDA.Tree.1", &frame);
  // A null context has no window to receive the line, so it is dropped and the count below stays
  // at 1.
  OPCDALogToFrame(u" nobody", nullptr);
  ASSERT_EQ(frame.lines.size(), 1u);
  EXPECT_EQ(frame.kinds[0], 1u);
  // The stamp comes from the current time, so only its century is compared. The length check
  // covers the rest: 9 characters of "[OPC DA] " and 19 of date and time make 28 before the line's
  // own text.
  EXPECT_TRUE(frame.lines[0].starts_with(u"[OPC DA] 20"));
  EXPECT_TRUE(frame.lines[0].ends_with(u" Find OPCDA-server: Qiro.SimDA.Tree.1"));
  EXPECT_EQ(frame.lines[0].size(), std::u16string(u"[OPC DA] yyyy-mm-dd hh:mm:ss").size() +
                                       std::u16string(u" Find OPCDA-server: Qiro.SimDA.Tree.1").size());
}

}  // namespace
}  // namespace qiro::admin
