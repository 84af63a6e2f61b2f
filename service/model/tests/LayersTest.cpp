// The layer list from the service configuration and the life of an open
// layer, against an in-memory map library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/config/PasswordScramble.h"
#include "common/doc/ConfigReader.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/text/Text.h"
#include "platform/win32/TestSupport.h"
#include "service/model/Layers.h"
#include "service/model/tests/FakeGis.h"
#include "service/model/tests/ModelTestSupport.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

using test::CapturedLog;
using test::FakeGisRoot;
using test::Lines;
using test::ScriptedLayer;
using testing::TempFolder;

const std::u16string kOnServer = u"not found, no access or not a layer on the server";

std::vector<LayerRecord> ReadLayers(const std::string& layersBody) {
  std::string text = Lines({"<OPC-Layers>"}) + layersBody + Lines({"</OPC-Layers>"});
  ConfigNodePtr document = MakeConfigTree();
  LoadConfigTree(document.get(), kConfigUtf8, text.data(), uint32_t(text.size()));
  std::vector<LayerRecord> layers;
  ReadLayerList(document->FindChild(kFindElements, u"OPC-Layers"), layers);
  return layers;
}

struct Expected {
  int32_t id;
  std::u16string path;     // handed to the map library
  std::u16string display;  // shown in the log
};

struct LayerListCase {
  const char* name;
  std::string layers;
  std::vector<Expected> expected;
};

std::string Layer(std::initializer_list<const char*> attributes) {
  std::string s = "<Layer>\r\n";
  for (const char* a : attributes) s += std::string(a) + "\r\n";
  return s + "</Layer>\r\n";
}

std::vector<LayerListCase> LayerListCases() {
  const std::string scrambled = "Password: " + text::Utf16ToUtf8(ScramblePassword(u"p@ss:w/rd%"));
  return {
      {"local layers in order; duplicates dropped",
       Layer({"Path: /maps/a.qlayer"}) + Layer({"Path: /maps/b.qlayer"}) + Layer({"Path: /maps/a.qlayer"}),
       {{1, u"/maps/a.qlayer", u"/maps/a.qlayer"}, {2, u"/maps/b.qlayer", u"/maps/b.qlayer"}}},
      {"empty or missing path uses no LayerID",
       Layer({"Path:"}) + Layer({"UserName: x"}) + Layer({"Path: /m/c.qlayer"}),
       {{1, u"/m/c.qlayer", u"/m/c.qlayer"}}},
      {"elements of other names are not layers; names ignore case",
       "<Other>\r\nPath: /m/x\r\n</Other>\r\n<LAYER>\r\nPath: /m/y\r\n</LAYER>\r\n",
       {{1, u"/m/y", u"/m/y"}}},
      {"scrambled password, encoded in the path",
       Layer({"Path: qiro://plant/site.qlayer", "UserName: op", scrambled.c_str()}),
       {{1, u"qiro://op:p%40ss%3Aw%2Frd%25@plant/site.qlayer", u"qiro://plant/site.qlayer"}}},
      {"plain password; same path with other logins gives more layers",
       Layer({"Path: qiro://plant/site.qlayer", "UserName: op", "Password: plain"}) +
           Layer({"Path: qiro://plant/site.qlayer", "UserName: op", "Password: other"}) +
           Layer({"Path: qiro://plant/site.qlayer", "UserName: op", "Password: plain"}),
       {{1, u"qiro://op:plain@plant/site.qlayer", u"qiro://plant/site.qlayer"},
        {2, u"qiro://op:other@plant/site.qlayer", u"qiro://plant/site.qlayer"}}},
      {"no login given: \":@\"", Layer({"Path: QIRO://plant/x"}), {{1, u"QIRO://:@plant/x", u"QIRO://plant/x"}}},
      {"WinLogin in any case",
       Layer({"Path: qiro://plant/x", "WinLogin: TRUE", "UserName: ignored", "Password: ignored"}) +
           Layer({"Path: qiro://plant/y", "WinLogin: true"}) + Layer({"Path: qiro://plant/z", "WinLogin: 1"}),
       {{1, u"qiro://$dembf$@plant/x", u"qiro://plant/x"},
        {2, u"qiro://$dembf$@plant/y", u"qiro://plant/y"},
        {3, u"qiro://:@plant/z", u"qiro://plant/z"}}},
      {"short server paths",
       Layer({"Path: qiro:", "UserName: u", "Password: p"}) + Layer({"Path: qiro:/x", "UserName: u"}),
       {{1, u"qiro:u:p@", u"qiro:"}, {2, u"qiro:/xu:@", u"qiro:/x"}}},
      {"a login part is never taken from a local path",
       Layer({"Path: /maps/qiro://a", "UserName: u", "Password: p"}),
       {{1, u"/maps/qiro://a", u"/maps/qiro://a"}}},
  };
}

TEST(LayerListTest, RecordsFromTheConfiguration) {
  for (const LayerListCase& c : LayerListCases()) {
    SCOPED_TRACE(c.name);
    std::vector<LayerRecord> layers = ReadLayers(c.layers);
    ASSERT_EQ(layers.size(), c.expected.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      EXPECT_EQ(layers[i].LayerID, c.expected[i].id);
      EXPECT_EQ(text::Utf16ToUtf8(layers[i].path), text::Utf16ToUtf8(c.expected[i].path));
      EXPECT_EQ(text::Utf16ToUtf8(layers[i].DisplayPath()), text::Utf16ToUtf8(c.expected[i].display));
      EXPECT_FALSE(layers[i].configured);
      EXPECT_FALSE(layers[i].layer);
    }
  }
}

TEST(LayerListTest, NoElementNoLayers) {
  std::vector<LayerRecord> layers;
  ReadLayerList(nullptr, layers);
  EXPECT_TRUE(layers.empty());
}

TEST(LayerListTest, AddLayerNumbersAfterTheHighest) {
  std::vector<LayerRecord> layers(1);
  layers[0].LayerID = 5;
  layers[0].path = u"/a";
  LayerRecord same;
  same.path = u"/a";
  EXPECT_FALSE(AddLayer(layers, same));
  LayerRecord server = same;
  server.serverLayer = true;
  EXPECT_TRUE(AddLayer(layers, server)) << "the server-layer flag is part of the identity";
  EXPECT_EQ(layers.back().LayerID, 6);
}

// ---- opening ------------------------------------------------------------------

class OpenLayerTest : public com::testing::LiveCountTest {
 protected:
  void SetUp() override {
    LiveCountTest::SetUp();
    root = com::Make<FakeGisRoot>();
    layer = com::Make<ScriptedLayer>();
    record.LayerID = 3;
    record.serverLayer = true;
    record.loginPart = MakeLoginPart(u"jdoe", u"a@b:c/d");
    record.path = InsertLoginPart(u"qiro://plant/site.qlayer", record.loginPart);
    root->layers[record.path] = layer;
  }
  void TearDown() override {
    record.layer.Reset();
    layer.Reset();
    root.Reset();
    library.Release();
    LiveCountTest::TearDown();
  }
  bool Open() { return record.OpenLayer(library, log.Sink()); }

  com::ComPtr<FakeGisRoot> root;
  com::ComPtr<ScriptedLayer> layer;
  int loads = 0;
  GisMapLibrary library{[this](const LogSink&) {
    ++loads;
    return com::ComPtr<IGisRoot>(root.Get());
  }};
  LayerRecord record;
  CapturedLog log;
};

TEST_F(OpenLayerTest, OpenAliveDiesReopened) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(record.layer.Get(), layer.Get());
  EXPECT_EQ(root->openedPaths, std::vector<std::u16string>{u"qiro://jdoe:a%40b%3Ac%2Fd@plant/site.qlayer"});
  EXPECT_TRUE(Open()) << "alive";
  EXPECT_EQ(root->openedPaths.size(), 1u);

  layer->state = 0;
  auto revived = com::Make<ScriptedLayer>();
  root->layers[record.path] = revived;
  EXPECT_TRUE(Open());
  EXPECT_EQ(record.layer.Get(), revived.Get());

  revived->state = 2;
  root->layers.clear();
  EXPECT_FALSE(Open());
  EXPECT_FALSE(record.layer);
  EXPECT_FALSE(Open()) << "a closed layer is tried again";

  EXPECT_EQ(log.lines, (std::vector<std::pair<std::u16string, bool>>{
                           {u"100: \"qiro://plant/site.qlayer\": Open Layer: OK: LayerID: 3", true},
                           {u"103: LayerID: 3 ", true},
                           {u"101: \"qiro://plant/site.qlayer\": Reopen Layer: OK: LayerID: 3", true},
                           {u"103: LayerID: 3 ", true},
                           {u"101: \"qiro://plant/site.qlayer\": Reopen Layer: Error: " + kOnServer, true},
                           {u"100: \"qiro://plant/site.qlayer\": Open Layer: Error: " + kOnServer, true},
                       }));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(root->options, std::vector<LONG>{0x20000003});
  for (const auto& [line, flush] : log.lines) {
    EXPECT_EQ(line.find(u"jdoe"), std::u16string::npos);
    EXPECT_EQ(line.find(u"a%40b"), std::u16string::npos);
  }
}

// A layer that does not open says why, as far as the service can see it;
// the same line again is counted, not written, until the reason changes or
// the layer opens (and once an hour while it lasts).
TEST_F(OpenLayerTest, ALayerThatDoesNotOpenSaysWhyOnceUntilThatChanges) {
  win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
  struct RealClockAfter {
    ~RealClockAfter() { win32::test::UseRealClock(); }
  } realClockAfter;
  TempFolder dir;
  LayerRecord local;
  local.LayerID = 4;
  local.path = text::U((dir.path() / "site.qlayer").string());
  const std::u16string error = u"100: \"" + local.path + u"\": Open Layer: Error: ";
  auto open = [&](int times) {
    log.lines.clear();
    for (int i = 0; i < times; ++i) EXPECT_FALSE(local.OpenLayer(library, log.Sink()));
    return log.Texts();
  };
  using Texts = std::vector<std::u16string>;
  EXPECT_EQ(open(5), Texts{error + u"not found"});
  win32::test::Advance(3600 * 1000);  // an hour on
  EXPECT_EQ(open(2), Texts{error + u"not found (repeated 5 times)"});
  testing::WriteFileBytes(dir.path() / "site.qlayer", "no layer");
  EXPECT_EQ(open(3), (Texts{error + u"not found (repeated 1 times)", error + u"not a layer"}));
  EXPECT_TRUE(log.lines[1].second) << "flushed";

  root->layers[local.path] = layer;  // it opens
  log.lines.clear();
  EXPECT_TRUE(local.OpenLayer(library, log.Sink()));
  EXPECT_EQ(log.Texts(), (Texts{error + u"not a layer (repeated 2 times)",
                                u"100: \"" + local.path + u"\": Open Layer: OK: LayerID: 4"}));
  root->layers.clear();
  layer->state = 0;  // lost, and gone
  EXPECT_EQ(open(1), (Texts{u"103: LayerID: 4 ", u"101: \"" + local.path + u"\": Reopen Layer: Error: not a layer"}));
  EXPECT_EQ(open(1), Texts{error + u"not a layer"}) << "another line";
}

TEST(LayerNotOpenedReasonTest, WhatTheFileSystemSays) {
  TempFolder dir;
  testing::WriteFileBytes(dir.path() / "text.qlayer", "no layer");
  std::filesystem::create_directory(dir.path() / "folder.qlayer");
  const struct {
    std::string path;
    std::u16string reason;
  } cases[] = {
      {(dir.path() / "missing.qlayer").string(), u"not found"},
      {(dir.path() / "missing/site.qlayer").string(), u"not found"},
      {(dir.path() / "text.qlayer/site.qlayer").string(), u"not found"},
      {(dir.path() / "text.qlayer").string(), u"not a layer"},
      {(dir.path() / "folder.qlayer").string(), u"not a layer"},
      {"C:\\maps\\site.qlayer", u"not found"},
  };
  for (const auto& c : cases) {
    LayerRecord r;
    r.path = text::U(c.path);
    EXPECT_EQ(LayerNotOpenedReason(r), c.reason) << c.path;
  }
  if (::geteuid() != 0) {  // the superuser may open any file
    std::filesystem::permissions(dir.path() / "text.qlayer", std::filesystem::perms::none);
    LayerRecord r;
    r.path = text::U((dir.path() / "text.qlayer").string());
    EXPECT_EQ(LayerNotOpenedReason(r), u"no access");
  }
}

TEST_F(OpenLayerTest, AFailingAliveTestKeepsTheLayer) {
  ASSERT_TRUE(Open());
  log.lines.clear();
  layer->stateResult = RPC_E_DISCONNECTED;
  EXPECT_FALSE(Open());
  EXPECT_EQ(record.layer.Get(), layer.Get());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, com::ComError(RPC_E_DISCONNECTED).ErrorMessage());
  EXPECT_TRUE(log.lines[0].second);

  layer->stateResult = S_OK;
  EXPECT_TRUE(Open()) << "the next call tries again";
  EXPECT_EQ(root->openedPaths.size(), 1u);
}

TEST_F(OpenLayerTest, ALibraryThatFailedStaysFailed) {
  int tries = 0;
  GisMapLibrary missing([&](const LogSink& sink) {
    ++tries;
    sink(u"Failed to load library: qirolib.dll", false);
    return com::ComPtr<IGisRoot>();
  });
  EXPECT_FALSE(record.OpenLayer(missing, log.Sink()));
  EXPECT_FALSE(record.OpenLayer(missing, log.Sink()));
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(log.Texts(), std::vector<std::u16string>{u"Failed to load library: qirolib.dll"});
}

TEST(LoginPartTest, DisplayPathCutsByLength) {
  for (const char16_t* password : {u"@", u"a@b", u"x:y@z", u"/@/", u"%40", u""}) {
    LayerRecord r;
    r.serverLayer = true;
    r.loginPart = MakeLoginPart(u"us@er", password);
    r.path = InsertLoginPart(u"qiro://host/p@th", r.loginPart);
    EXPECT_EQ(r.DisplayPath(), u"qiro://host/p@th");
  }
}

}  // namespace
}  // namespace qiro::service
