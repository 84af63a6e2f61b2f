// Layers and the reader against the stand-in map library, loaded from the
// program folder through the loader and its API handshake.
#include <gtest/gtest.h>

#include "common/doc/ConfigReader.h"
#include "platform/win32/MessageBox.h"
#include "service/model/Layers.h"
#include "service/model/LayerOpcConfig.h"
#include "service/model/tests/ModelTestSupport.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::service {
namespace {

using gistest::Export;
using gistest::MapLibrary;
using test::CapturedLog;
using test::Lines;
using test::RecordingPeriodRule;

class StandinModelTest : public gistest::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    // Answers each box with OK, so that an unexpected one cannot halt the run waiting for a user.
    // Its text is kept, and TearDown fails the test if there was one.
    previousBox_ =
        win32::SetMessageBoxSink([this](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
          boxes_.emplace_back(text);
          return win32::IDOK;
        });
  }
  // The layer records let go of their interfaces before the library is released, so none of them
  // outlives the code it points into. Records local to a test body are already gone by now. The
  // base class cleans up last.
  void TearDown() override {
    layers_.clear();
    library_.Release();
    win32::SetMessageBoxSink(previousBox_);
    EXPECT_TRUE(boxes_.empty()) << "the service shows no boxes";
    StandinTest::TearDown();
  }
  // Calls an export of the library itself, which finds the layer by its display path. It changes
  // the state of a layer that a record may be holding at that moment.
  void SetAlive(const char* displayPath, bool alive) {
    Export<QiroLibTest_SetLayerAliveFn>(MapLibrary(), "QiroLibTest_SetLayerAlive")(displayPath, alive);
  }
  // Takes the Layer elements without the enclosing OPC-Layers element, which is added here, so the
  // lookup by that name has something to find.
  void ReadLayers(const std::string& layersBody) {
    std::string text = Lines({"<OPC-Layers>"}) + layersBody + Lines({"</OPC-Layers>"});
    ConfigNodePtr document = MakeConfigTree();
    LoadConfigTree(document.get(), kConfigUtf8, text.data(), uint32_t(text.size()));
    ReadLayerList(document->FindChild(kFindElements, u"OPC-Layers"), layers_);
  }

  // Stands before layers_ so that, even without TearDown, the records would be destroyed first.
  GisMapLibrary library_{MapLibraryLoader()};
  std::vector<LayerRecord> layers_;
  CapturedLog log_;
  std::vector<std::u16string> boxes_;
  win32::MessageBoxSink previousBox_;
};

// Two records name the same layer and user, one with the right password and one with a wrong one.
// OpenLayer is called in each state a record can be in here: closed, refused, open and alive, open
// and dead.
TEST_F(StandinModelTest, AServerLayerOpensWithItsLoginAndIsReopenedWhenItDies) {
  MakeLayer(home_ / "servers/plant/site.qlayer");
  // The password contains characters that have a meaning in URLs (@ : / %), so the login only
  // works if it reaches the library unchanged.
  AddAccountLine(gisstore::MakePasswordAccountLine("op", "p@ss:w/rd%"));
  ReadLayers(Lines({"<Layer>", "Path: qiro://plant/site.qlayer", "UserName: op", "Password: p@ss:w/rd%", "</Layer>",
                    "<Layer>", "Path: qiro://plant/site.qlayer", "UserName: op", "Password: wrong", "</Layer>"}));
  ASSERT_EQ(layers_.size(), 2u);
  EXPECT_TRUE(layers_[0].OpenLayer(library_, log_.Sink()));
  EXPECT_FALSE(layers_[1].OpenLayer(library_, log_.Sink()));
  // The layer is already open and alive, so this call succeeds without a log line.
  EXPECT_TRUE(layers_[0].OpenLayer(library_, log_.Sink()));

  SetAlive("qiro://plant/site.qlayer", false);
  // Kept for comparing addresses only. The record drops this object when it reopens, so the
  // pointer must not be dereferenced afterwards.
  const ILayer* dead = layers_[0].layer.Get();
  EXPECT_TRUE(layers_[0].OpenLayer(library_, log_.Sink()));
  EXPECT_NE(layers_[0].layer.Get(), dead);
  // Alive again, so the last call has nothing to reopen and adds no line.
  SetAlive("qiro://plant/site.qlayer", true);
  EXPECT_TRUE(layers_[0].OpenLayer(library_, log_.Sink()));

  // Six calls leave four lines. The reopened layer keeps LayerID 1, and the loss (103) is logged
  // before the reopening (101).
  EXPECT_EQ(log_.Texts(), (std::vector<std::u16string>{
                              u"100: \"qiro://plant/site.qlayer\": Open Layer: OK: LayerID: 1",
                              u"100: \"qiro://plant/site.qlayer\": Open Layer: Error: not found, no access or not a "
                              u"layer on the server",
                              u"103: LayerID: 1 ",
                              u"101: \"qiro://plant/site.qlayer\": Reopen Layer: OK: LayerID: 1",
                          }));
}

// An alive test that fails with an error is not the same as a layer reported dead: the call
// returns false, but the object is kept and not reopened.
TEST_F(StandinModelTest, AFailingAliveTestIsLoggedAndTheLayerKept) {
  LayerRecord record;
  record.LayerID = 1;
  record.path = text::U(layerPath_);
  ASSERT_TRUE(record.OpenLayer(library_, log_.Sink()));
  const ILayer* held = record.layer.Get();
  // Arms a single failure of GetState. The next OpenLayer meets it, and the one after that
  // succeeds with the same record.
  Export<QiroGisTest_FailNextFn>(MapLibrary(), "QiroLibTest_FailNext")("GetState", 1, E_FAIL);
  EXPECT_FALSE(record.OpenLayer(library_, log_.Sink()));
  EXPECT_EQ(record.layer.Get(), held);
  EXPECT_EQ(log_.lines.back().first, com::ComError(E_FAIL).ErrorMessage());
  EXPECT_TRUE(record.OpenLayer(library_, log_.Sink()));
}

// Two ways for the library to be unusable: the file cannot be loaded, or it loads and is refused
// as too old. Both use a GisMapLibrary of their own, because a failure sticks to the object it
// happened in.
TEST_F(StandinModelTest, LoadAndHandshakeFailuresAreLoggedOnceAndHoldForTheRun) {
  GisMapLibrary missing(MapLibraryLoader(u"NoSuchMapLibrary.dll"));
  EXPECT_EQ(missing.Root(log_.Sink()), nullptr);
  EXPECT_EQ(missing.Root(log_.Sink()), nullptr);
  // Two calls, one line: the second returns null from the remembered failure without logging
  // again.
  ASSERT_EQ(log_.lines.size(), 1u);
  // rfind from position 0 tests for a prefix. The rest of the line is left open, apart from the
  // path label checked next.
  EXPECT_EQ(log_.lines[0].first.rfind(u"Failed to load library: NoSuchMapLibrary.dll", 0), 0u);
  EXPECT_NE(log_.lines[0].first.find(u"Path: "), std::u16string::npos);

  // The second half counts its lines from zero.
  log_.lines.clear();
  GisMapLibrary tooOld(MapLibraryLoader(gis::kMapLibraryServiceFile, 0x130));
  LayerRecord record;
  record.path = text::U(layerPath_);
  // Here the failure is reached through OpenLayer instead of Root; the record just reports false
  // each time.
  EXPECT_FALSE(record.OpenLayer(tooOld, log_.Sink()));
  EXPECT_FALSE(record.OpenLayer(tooOld, log_.Sink()));
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].first.rfind(u"Library is obsolette: qirolib.dll", 0), 0u);
}

TEST_F(StandinModelTest, TheReaderReadsTheItemOfALayerFile) {
  // The item is written straight into the layer file, before the record opens it, so no tool is
  // involved.
  gisstore::LayerFile(layerPath_)
      .WriteItem("_qv.opc", "\xEF\xBB\xBF" + Lines({"<QiroOPC>",
                                                    "<OPCUAServer>",
                                                    "<ConnectionParams>",
                                                    "ServerUrl: opc.tcp://127.0.0.1:4840",
                                                    "</ConnectionParams>",
                                                    "<OPCUATag>",
                                                    "TagId: 1",
                                                    "namespaceIndex: 3",
                                                    "identifierType: 3",
                                                    "identifierString: Line1.Pump.Speed",
                                                    "QiroID: 7",
                                                    "BaseID: 1",
                                                    "QueryIndex: 0",
                                                    "FieldName: Value",
                                                    "RefreshRate: 500",
                                                    "</OPCUATag>",
                                                    "</OPCUAServer>",
                                                    "<OPCHistory>",
                                                    "WriteHistory: 1",
                                                    "</OPCHistory>",
                                                    "</QiroOPC>"}));
  LayerRecord record;
  record.LayerID = 1;
  record.path = text::U(layerPath_);
  ASSERT_TRUE(record.OpenLayer(library_, log_.Sink()));
  ServerList servers;
  // Stands in for the timers: it reports an upkeep period of 1000 and notes each Apply call
  // instead of setting anything.
  RecordingPeriodRule periods(1000);
  ASSERT_TRUE(LoadLayerOpcConfig(servers, record, periods));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]->AsUa()->ServerUrl, "opc.tcp://127.0.0.1:4840");
  EXPECT_EQ(servers[0]->tags.count(u"3:3:Line1.Pump.Speed"), 1u);
  EXPECT_EQ(record.history.WriteHistory, 1);
  // One server element gives one call, with the server's type and the RefreshRate of its only tag.
  EXPECT_EQ(periods.calls, (std::vector<std::pair<int32_t, int32_t>>{{kServerUa, 500}}));

  // A read error makes the loader return false and leaves the list with the one server from
  // before.
  Export<QiroGisTest_FailNextFn>(MapLibrary(), "QiroLibTest_FailNext")("ReadItem", 1, E_FAIL);
  EXPECT_FALSE(LoadLayerOpcConfig(servers, record, periods));
  EXPECT_EQ(servers.size(), 1u);
}

}  // namespace
}  // namespace qiro::service
