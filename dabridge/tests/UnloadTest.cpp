// The library as the programs use it: loaded with dlopen, bound by name and
// unloaded again, also while connections are still open.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "dabridge/qiroopcda.h"
#include "platform/com/Activation.h"
#include "platform/com/LiveCounters.h"
#include "platform/com/Variant.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "platform/win32/tests/TempRoot.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcda {
namespace {

namespace fs = std::filesystem;

// Loads the bridge at run time, binds its exports by name and checks what loading, unloading and
// process exit do while connections are open. The fixture requires that the library is not loaded
// yet, sets up the apartment, virtual clock and simulator, and records the live COM counts before
// a test loads it. The simulator and those counters outlive the library, so they can show
// afterwards how it disconnected and whether it left anything behind.
std::string LibraryPath() { return win32::testing::ProgramFolder() + "/libqiroopcda.so"; }

bool Loaded() {
  // RTLD_NOLOAD gives a handle only when the library is already in the process. That handle counts
  // as one more reference, so it is closed again, else asking would itself keep the library
  // loaded.
  void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The exports this test calls, bound by name.
struct Bridge {
  // Members are initialised in the order they are declared, so the handle has to stand before the
  // function pointers bound through it. There is no destructor: a test closes the handle itself,
  // and the pointers must not be called after that.
  void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F* Bind(const char* name) {
    // The type comes from the export's declaration in the header, so a changed signature shows up
    // when this test is compiled.
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  decltype(opcConnectToHost)* connectToHost = Bind<decltype(opcConnectToHost)>("opcConnectToHost");
  decltype(opcConnectToServer)* connectToServer = Bind<decltype(opcConnectToServer)>("opcConnectToServer");
  decltype(opcSubscribeItem)* subscribeItem = Bind<decltype(opcSubscribeItem)>("opcSubscribeItem");
  decltype(opcAddSyncItem)* addSyncItem = Bind<decltype(opcAddSyncItem)>("opcAddSyncItem");
  decltype(setLogCallback)* setLog = Bind<decltype(setLogCallback)>("setLogCallback");
  decltype(getVersion)* version = Bind<decltype(getVersion)>("getVersion");
};

void Pump() {
  win32::MSG msg{};
  while (win32::PeekMessageW(&msg, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessageW(&msg);
}

void CountLine(const char16_t*, void* context) { ++*static_cast<int*>(context); }
void CountChange(DataChangeArgs*, void* user) { ++*static_cast<int*>(user); }

class LibraryUnload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Loaded());
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    win32::test::UseVirtualClock(2026, 1, 1);
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    // Taken last, so that what the apartment and the simulator hold themselves is part of the
    // baseline and not counted as a leak.
    baseline_ = com::GetLiveCounts();
  }
  void TearDown() override {
    // Messages still queued may hold references, so they are delivered before the objects are
    // counted.
    Pump();
    EXPECT_EQ(sim().LiveObjects(), 0) << "simulator objects left alive";
    EXPECT_EQ(com::GetLiveCounts(), baseline_) << "COM resources leaked";
    sim().Unload();
    win32::test::UseRealClock();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }

  // As a member it exists before SetUp runs, so the folder the library makes when it loads ends up
  // below this temporary root.
  win32::testing::TempRoot root_;
  com::LiveCounts baseline_;
};

TEST_F(LibraryUnload, LoadingMakesTheDataFolder) {
  {
    Bridge bridge;
    ASSERT_NE(bridge.handle, nullptr) << dlerror();
    EXPECT_TRUE(fs::is_directory(root_.path() + "/var/lib/Qiro/QiroOPCService"));
    dlclose(bridge.handle);
  }
  // The library must really be gone here. If it were still loaded, the second Bridge would share
  // it and its load-time work would not run against the blocked folder.
  ASSERT_FALSE(Loaded());

  // A data folder that cannot be made does not keep the library from loading.
  fs::remove_all(root_.path() + "/var");
  // The stream is a temporary and closes at the end of the statement, so a plain file named var is
  // in place before the library loads.
  std::ofstream(root_.path() + "/var") << "a file where the folder would be";
  Bridge bridge;
  ASSERT_NE(bridge.handle, nullptr) << dlerror();
  EXPECT_EQ(bridge.version(), 1);
  dlclose(bridge.handle);
}

TEST_F(LibraryUnload, UnloadingWithOpenConnectionsDisconnectsThem) {
  Bridge bridge;
  ASSERT_NE(bridge.handle, nullptr) << dlerror();
  int lines = 0, changes = 0;
  bridge.setLog(&CountLine, &lines, "");
  int32_t host = bridge.connectToHost(0, u"", u"", u"", u"");
  // A local server: its data changes wait in this thread's apartment.
  int32_t server = bridge.connectToServer(host, u"Qiro.SimDA.Flat.1", &CountChange, &changes, 0);
  ASSERT_EQ(server, 0);
  ASSERT_EQ(bridge.subscribeItem(server, u"Flow", 1, 1000), 0);
  // A different rate makes a second subscription group, hence the two Unadvise calls expected
  // below. The synchronous item adds none.
  ASSERT_EQ(bridge.subscribeItem(server, u"Level", 2, 2000), 0);
  ASSERT_EQ(bridge.addSyncItem(server, u"Level", 3), 1);
  Pump();
  sim().SetValue(u"Qiro.SimDA.Flat.1", u"Level", opcdasim::SimValue{opcdasim::SimType::I2, false, {9}, u""});
  sim().Advance(2000);  // queued, not yet delivered
  // From here on the record holds just what unloading causes. The counters are reset for the same
  // reason, after the first values were delivered.
  sim().ClearCalls();
  lines = changes = 0;

  dlclose(bridge.handle);
  EXPECT_FALSE(Loaded());
  Pump();  // what was queued must not reach into the unloaded code
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(lines, 0) << "no line reaches a caller that unloads the library";

  std::vector<opcdasim::CallRecord> calls = sim().Calls();
  int unadvises = 0, lastUnadvise = -1, firstRelease = -1;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].method == "IConnectionPoint::Unadvise") {
      ++unadvises;
      lastUnadvise = static_cast<int>(i);
    }
    // Any interface's Release counts, and only the index of the first one is kept.
    if (calls[i].method.ends_with("::Release") && firstRelease < 0) firstRelease = static_cast<int>(i);
  }
  EXPECT_EQ(unadvises, 2);
  // Both groups must be unadvised before anything is released. If no Release was recorded,
  // firstRelease is still -1 and the check fails as well.
  EXPECT_LT(lastUnadvise, firstRelease);
  // TearDown: no simulator object and no runtime resource is left.
}

TEST_F(LibraryUnload, ExitingWithOpenConnectionsEndsCleanly) {
  // In this style the child process starts the test program again and runs this test from its
  // beginning, instead of going on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through std::exit without closing the library, so its exit work meets an open
  // connection. Exit handlers run in reverse order of registration, so the one that removes the
  // root is registered before the library is loaded. Exit code 0 also requires that the connection
  // was made, and the empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        // The child runs this test's fixture anew and never destroys it: its
        // root goes last, after the library's own exit work.
        static std::string childRoot;
        childRoot = root_.path();
        std::atexit([] {
          std::error_code ec;
          fs::remove_all(childRoot, ec);
        });
        Bridge bridge;
        int changes = 0;
        int32_t host = bridge.connectToHost(0, u"", u"", u"", u"");
        int32_t server = bridge.connectToServer(host, u"Qiro.SimDA.Flat.1", &CountChange, &changes, 0);
        bridge.subscribeItem(server, u"Flow", 1, 1000);
        std::exit(server == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qiro::opcda
