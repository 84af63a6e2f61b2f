// The service's main loop on virtual time with every part installed, the
// real bridge and a simulated OPC DA server: values reach the layer, a
// server that goes dead is reconnected by the upkeep and values resume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/doc/ConfigReader.h"
#include "platform/com/Activation.h"
#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ModelSeams.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/dasource/DaBridge.h"
#include "service/dasource/DaSourceSeams.h"
#include "service/dasource/tests/DaSite.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"
#include "service/sources/ServerPasses.h"
#include "service/tests/TempFolder.h"
#include "service/writer/WriterParts.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
namespace wt = win32::test;

// The ProgID in both encodings, narrow for the configuration texts and wide for the simulator
// calls; the two must stay the same.
constexpr char kProgId[] = "Qiro.SimDA.Loop.1";
constexpr char16_t kProgId16[] = u"Qiro.SimDA.Loop.1";

// Builds a demo layer on disk with an OPC document in it, installs the seams on a ServiceObject
// and drives simulator and loop by virtual time. Results are read from outside: the tool's dump of
// the layer, the log file and the record's slot.
class DaLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // CountInLog depends on this date through the file name QiroOPCService_05032024.log; the UTC0
    // zone keeps the local date the same on every machine.
    wt::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    sim().Load(opcdasim::ParseSimConfig(testing::DaSiteSimConfig(kProgId, "{6C2A0D21-1B4F-4E66-8F32-4E9B7C5A1B03}")));

    ASSERT_EQ(Tool("demo '" + (root_.path() / "site").string() + "'"), 0) << output_;
    const fs::path document = root_.path() / "qv.opc";
    testing::WriteFileBytes(document, testing::DaSiteDocument(kProgId, false));
    ASSERT_EQ(Tool("put-item '" + Layer() + "' _qv.opc '" + document.string() + "'"), 0) << output_;

    svc_.versionBanner = u"QiroOPCService/10.0.0.1u.x64";
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
    // Shorter than the default of 2000, so a wait of 3000 ms has room for about six write passes.
    svc_.settings.DataWriteRate = 500;
    // Shared by the model and the writer seams, so both work through one map library object.
    auto mapLibrary = std::make_shared<GisMapLibrary>(MapLibraryLoader());
    InstallModelSeams(svc_.seams, mapLibrary);
    InstallSourceSeams(svc_.seams);
    InstallDaSourceSeams(svc_.seams, bridge_);
    InstallWriterSeams(svc_.seams, mapLibrary);
    // The free WriteLog does nothing without this pointer, so it is set before the layer list is
    // read and the loop starts.
    g_service = &svc_;

    const std::string layers = "<OPC-Layers>\r\n<Layer>\r\nPath: " + Layer() + "\r\n</Layer>\r\n</OPC-Layers>\r\n";
    ConfigNodePtr config = MakeConfigTree();
    LoadConfigTree(config.get(), kConfigUtf8, layers.data(), uint32_t(layers.size()));
    svc_.seams.readLayerList(svc_, *config->FindChild(kFindElements, u"OPC-Layers"));
  }
  void TearDown() override {
    // The order matters: the window goes and its pending messages run before the loop is finished,
    // and Destroy comes while g_service and the log still work, as closing connections may log.
    // The database and map entry objects are released after that. Live objects are counted once
    // the last pending work has run, so that late releases are included.
    if (win32::HWND hwnd = svc_.timers.hiddenWindow.load()) win32::DestroyWindow(hwnd);
    wt::RunUntilIdle();
    FinishServiceLoop(svc_);
    svc_.Destroy();
    g_service = nullptr;
    CloseLog(svc_.log);
    svc_.seams.releaseDatabaseRoot();
    svc_.seams.releaseGisRoot();
    wt::RunUntilIdle();
    EXPECT_EQ(sim().LiveObjects(), 0) << "simulator objects left alive";
    sim().Unload();
    wt::UseRealClock();
    CoUninitialize();
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }

  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
  std::string Layer() const { return (root_.path() / "site/demo.qlayer").string(); }

  int Tool(const std::string& args) { return testing::RunBuildTool("qiro-layer", args, output_); }
  // The Value field of an object of the demo layer, as the tool shows it.
  std::string ValueOf(int sys) {
    if (Tool("dump '" + Layer() + "' 1 Objects " + std::to_string(sys)) != 0) return "?";
    // Skips the heading line and returns the third tab-separated column of the next one: a row of
    // 2, Level, 5 and further columns gives "5". The variable holds the position of the tab after
    // the second column.
    const size_t row = output_.find('\n');
    const size_t name = output_.find('\t', output_.find('\t', row) + 1);
    return output_.substr(name + 1, output_.find('\t', name + 1) - name - 1);
  }
  // Server and loop run on the same virtual time.
  void RunFor(uint32_t ms) {
    // Short steps let server changes and loop timers interleave as they would in real time. A time
    // that is not a multiple of 100 is rounded up: 250 runs three steps, 300 ms.
    for (uint32_t done = 0; done < ms; done += 100) {
      sim().Advance(100);
      wt::RunFor(100);
    }
  }
  size_t CountInLog(const std::string& text) {
    // Lines logged without a flush may still be buffered, so they are written out before the file
    // is read.
    FlushLog(svc_.log);
    const std::string log = testing::ReadFileBytes(root_.path() / "QiroOPCService_05032024.log");
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  testing::TempFolder root_;
  // Declared before svc_ and so destroyed after it: the records' sessions hold a reference to this
  // bridge.
  DaBridge bridge_;
  ServiceObject svc_;
  std::string output_;
};

// Runs through three phases: alive, dead, alive again. The slot shows whether the record is
// connected; the values in the layer show that the items were added again, which a valid slot
// alone would not prove.
TEST_F(DaLoopTest, ADeadServerIsReconnectedByTheUpkeepAndItsValuesResume) {
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  RunFor(3000);
  EXPECT_EQ(ValueOf(2), "5") << "polled";
  const std::string flowBefore = ValueOf(1);
  EXPECT_NE(flowBefore, "NULL") << "subscribed";

  ASSERT_TRUE(sim().SetDead(kProgId16, true));
  RunFor(3000);
  EXPECT_EQ(svc_.model.servers[0]->AsDa()->daServerSlot, -1);
  EXPECT_GT(CountInLog("220: OPCID: 1"), 0u);
  EXPECT_GT(CountInLog("SessionID: -1"), 0u) << "reconnects fail while the server is dead";
  // Taken once the slot is lost, so no subscription moves the value until the reconnect; a later
  // difference means that new data arrived.
  const std::string flowWhileDead = ValueOf(1);

  ASSERT_TRUE(sim().SetDead(kProgId16, false));
  // The level changes from 5 to 8 because a 5 read at the end could be left over from the first
  // phase.
  ASSERT_TRUE(sim().SetValue(kProgId16, u"Plant.Level", [] {
    opcdasim::SimValue v;
    v.type = opcdasim::SimType::I4;
    v.numbers = {8};
    return v;
  }()));
  RunFor(4000);
  EXPECT_GE(svc_.model.servers[0]->AsDa()->daServerSlot, 0);
  EXPECT_EQ(ValueOf(2), "8") << "polled again";
  EXPECT_NE(ValueOf(1), flowWhileDead) << "subscription resumed";
}

}  // namespace
}  // namespace qiro::service
