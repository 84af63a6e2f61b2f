// The model in the service's main loop: a layer made with the qiro-layer
// tool is opened at the start of the loop, its OPC configuration read and
// its tags registered and logged.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/doc/ConfigReader.h"
#include "platform/text/Text.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ModelSeams.h"
#include "service/ServiceMain.h"
#include "service/ServiceObject.h"
#include "service/model/TagValueStore.h"
#include "service/model/tests/ModelTestSupport.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using test::Lines;

// Runs the qiro-layer tool beside the test; its exit status.
int Tool(const std::string& args) {
  // The tool is looked up next to the running test binary, so the working directory does not
  // matter. Reading /proc/self/exe ties this helper to Linux.
  const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "qiro-layer").string();
  // Only the tool's own path is quoted here; args reaches the shell as written, so callers put
  // single quotes round each path they pass. Error output joins the same pipe, so it is drained
  // with the rest.
  FILE* pipe = popen(("'" + tool + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer;
  // The output is thrown away, but it has to be read to its end: a tool that fills the pipe would
  // block, and closing early could end it by a signal.
  while (fread(buffer.data(), 1, buffer.size(), pipe) > 0) {}
  // This is the wait status, not the bare exit code: an exit with 1 comes back as 256. Callers
  // should compare with 0 only.
  return pclose(pipe);
}

class ServiceLoopModelTest : public ::testing::Test {
 protected:
  // Everything the service touches is pointed into the temporary folder, and time is fixed, so
  // that a run neither depends on the machine nor leaves files behind.
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("QIRO_GIS_HOME", (root_.path() / "gis").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    // This date decides the log file name that Log() reads; change both together.
    win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    svc_.versionBanner = u"QiroOPCService/10.0.0.1u.x64";
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
    // Puts the model's functions into the service's seams. ConfigureLayers calls one of them, so
    // this has to run before any test body.
    InstallModelSeams(svc_.seams, std::make_shared<GisMapLibrary>(MapLibraryLoader()));
  }
  // The window goes first and the messages still queued are run while the service object is
  // intact. The log is closed before Destroy, and the real clock and the environment come back
  // only when the service is done.
  void TearDown() override {
    if (win32::HWND hwnd = svc_.timers.hiddenWindow.load()) win32::DestroyWindow(hwnd);
    win32::test::RunUntilIdle();
    CloseLog(svc_.log);
    svc_.Destroy();
    win32::test::UseRealClock();
    unsetenv("QIRO_GIS_HOME");
    unsetenv("QIRO_ROOT");
  }
  // Feeds the layer list through the same seam the service uses instead of filling the model by
  // hand. The argument holds whole Layer elements, each line ended by CR LF, without the enclosing
  // element, which is added here; that is why the lookup below can be dereferenced directly.
  void ConfigureLayers(const std::string& layers) {
    const std::string text = Lines({"<OPC-Layers>"}) + layers + Lines({"</OPC-Layers>"});
    ConfigNodePtr document = MakeConfigTree();
    LoadConfigTree(document.get(), kConfigUtf8, text.data(), uint32_t(text.size()));
    svc_.seams.readLayerList(svc_, *document->FindChild(kFindElements, u"OPC-Layers"));
  }
  // Flushes first, because lines still held in the log's buffer would be missing from the file.
  std::string Log() {
    FlushLog(svc_.log);
    // The name is the log base path plus day, month and year: 5 March 2024 gives 05032024.
    return testing::ReadFileBytes(root_.path() / "QiroOPCService_05032024.log");
  }

  // Declared before the service object and so destroyed after it: the folder outlasts whatever the
  // service still holds in it.
  testing::TempFolder root_;
  ServiceObject svc_;
};

TEST_F(ServiceLoopModelTest, ALayerMadeWithTheToolIsOpenedAndItsTagsRegistered) {
  const std::string layer = (root_.path() / "site.qlayer").string();
  const fs::path item = root_.path() / "qv.opc";
  // The item starts with the UTF-8 byte order mark. It describes one DA and one UA server with a
  // tag each, and only the UA tag sets UpdateTheme, so the log lines below can show both states of
  // that flag.
  testing::WriteFileBytes(item, "\xEF\xBB\xBF" + Lines({"<QiroOPC>",
                                                        "<OPCDAServer>",
                                                        "<ConnectionParams>",
                                                        "ProgID: Qiro.Sim.1",
                                                        "</ConnectionParams>",
                                                        "<OPCDATag>",
                                                        "Name: Plant.Pump1.Speed",
                                                        "TagId: 1",
                                                        "QiroID: 7",
                                                        "BaseID: 1",
                                                        "QueryIndex: 0",
                                                        "FieldName: Value",
                                                        "</OPCDATag>",
                                                        "</OPCDAServer>",
                                                        "<OPCUAServer>",
                                                        "<ConnectionParams>",
                                                        "ServerUrl: opc.tcp://127.0.0.1:4840",
                                                        "</ConnectionParams>",
                                                        "<OPCUATag>",
                                                        "TagId: 2",
                                                        "namespaceIndex: 3",
                                                        "identifierType: 3",
                                                        "identifierString: Line1.Pump.Speed",
                                                        "QiroID: 8",
                                                        "BaseID: 1",
                                                        "QueryIndex: 0",
                                                        "FieldName: Value",
                                                        "UpdateTheme: 1",
                                                        "</OPCUATag>",
                                                        "</OPCUAServer>",
                                                        "</QiroOPC>"}));
  // The layer file must exist before put-item can store the configuration in it under the name
  // _qv.opc.
  ASSERT_EQ(Tool("create '" + layer + "'"), 0);
  ASSERT_EQ(Tool("put-item '" + layer + "' _qv.opc '" + item.string() + "'"), 0);
  ConfigureLayers(
      Lines({"<Layer>", ("Path: " + layer).c_str(), "</Layer>", "<Layer>", "Path: /nowhere/x.qlayer", "</Layer>"}));
  // Reading the list makes a record for each entry, including the one whose path does not exist;
  // nothing has been opened yet.
  ASSERT_EQ(svc_.model.layers.size(), 2u);

  // No messages are pumped between this call and the checks, so opening, reading and registering
  // must be finished when it returns.
  ASSERT_NE(StartServiceLoop(svc_), nullptr);
  EXPECT_TRUE(svc_.model.layers[0].configured);
  EXPECT_TRUE(svc_.model.layers[0].layer);
  // The layer that failed keeps its place in the list, unconfigured, so a later pass can try it
  // again.
  EXPECT_FALSE(svc_.model.layers[1].configured);
  ASSERT_EQ(svc_.model.servers.size(), 2u);
  EXPECT_EQ(svc_.model.servers[0]->tags.at(u"Plant.Pump1.Speed").TagID, 1);
  // The key of a UA tag is namespaceIndex, identifierType and identifierString joined by colons:
  // 3, 3 and Line1.Pump.Speed.
  EXPECT_EQ(svc_.model.servers[1]->tags.at(u"3:3:Line1.Pump.Speed").TagID, 2);
  EXPECT_NE(svc_.model.tags.FindRecord(2), nullptr);

  const std::string log = Log();
  // Each line is searched as a part of the whole log, so whatever is written around it does not
  // matter. WriteHistory shows On although the item never mentions it, which pins the default.
  for (const std::string& line : {
           "100: \"" + layer + "\": Open Layer: OK: LayerID: 1",
           std::string("100: \"/nowhere/x.qlayer\": Open Layer: Error: not found"),
           std::string("400: OPCID: 1: Tag identifier: \"Plant.Pump1.Speed\": Register TagID: 1"),
           std::string("402: TagID: 1: LayerID: 1: Sys: 7: BaseID: 1: QueryIndex: 0: Field: \"Value\": "
                       "FieldDT: \"\": FieldST: \"\": UpdateTheme: Off: WriteHistory: On"),
           std::string("400: OPCID: 2: Tag identifier: \"3:3:Line1.Pump.Speed\": Register TagID: 2"),
           std::string("402: TagID: 2: LayerID: 1: Sys: 8: BaseID: 1: QueryIndex: 0: Field: \"Value\": "
                       "FieldDT: \"\": FieldST: \"\": UpdateTheme: On: WriteHistory: On"),
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // The next write tick opens the missing layer again; the first stays read.
  svc_.OpenLayersAndServers();
  // Reading the first layer twice could show up as extra servers or as a last TagID above 2.
  EXPECT_EQ(svc_.model.servers.size(), 2u);
  EXPECT_EQ(svc_.model.tags.lastTagId, 2);
}

}  // namespace
}  // namespace qiro::service
