// Contract of the stand-in map library: what the service and the
// administrator rely on.
#include "platform/com/Stream.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::gistest {
namespace {

using qiro::com::ComError;

class MapLibraryTest : public StandinTest {
 protected:
  ComPtr<ILayer> Open() {
    auto layer = gisRoot_->OpenLayer(U(layerPath_));
    EXPECT_TRUE(layer);
    return layer;
  }
  static ComPtr<IStream> NewStream() {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    return stream;
  }
  static std::string Content(IStream* stream) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(1024, '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
  }
  void SetAlive(const std::string& path, bool alive) {
    Export<QiroLibTest_SetLayerAliveFn>(MapLibrary(), "QiroLibTest_SetLayerAlive")(path.c_str(), alive);
  }
  void FailNext(const char* operation, HRESULT hr) {
    Export<QiroGisTest_FailNextFn>(MapLibrary(), "QiroLibTest_FailNext")(operation, 1, hr);
  }
};

TEST_F(MapLibraryTest, HandshakeWordAndEntryObjects) {
  using VersionFn = uint16_t (*)();
  uint16_t map = Export<VersionFn>(MapLibrary(), "DllGetApiVersion")();
  uint16_t db = Export<VersionFn>(DatabaseLibrary(), "DllGetApiVersion")();
  EXPECT_EQ(map & 0x7000, 0x1000);  // this run-time generation (bit 15: debug build)
  EXPECT_GE(map & 0x0FFF, 293);
  EXPECT_EQ(db & 0x7000, 0x1000);
  EXPECT_GE(db & 0x0FFF, 258);
  EXPECT_TRUE(gisRoot_);
  EXPECT_TRUE(databaseRoot_);
}

TEST_F(MapLibraryTest, OpenLayerAnswersNullForWhatItCannotOpen) {
  std::ofstream(home_ / "not-a-layer.qlayer") << "plain text";
  for (std::string path :
       {(home_ / "missing.qlayer").string(), (home_ / "not-a-layer.qlayer").string(), home_.string(), std::string()})
    EXPECT_FALSE(gisRoot_->OpenLayer(U(path))) << path;
  gisRoot_->SetOption(0x20000003);
  auto layer = Open();
  EXPECT_EQ(layer->GetPath(), U(layerPath_));
}

TEST_F(MapLibraryTest, ItemsRoundTripWholeStreams) {
  auto layer = Open();
  // Absent item: success, nothing written.
  auto empty = NewStream();
  layer->ReadItem(u"_qv.opc", empty.Get(), 1);
  EXPECT_EQ(Content(empty.Get()), "");

  // A stream left at its end is stored whole.
  std::string document = "\xEF\xBB\xBF<QiroOPC>\0tail";
  document += std::string(70000, 'x');
  auto out = NewStream();
  ULONG written = 0;
  out->Write(document.data(), static_cast<ULONG>(document.size()), &written);
  EXPECT_EQ(layer->WriteItem(u"_qv.opc", out.Get(), 1), VARIANT_TRUE);

  auto in = NewStream();
  EXPECT_EQ(layer->ReadItem(u"_qv.opc", in.Get(), 1), VARIANT_TRUE);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER size{};
  in->Seek(zero, STREAM_SEEK_END, &size);
  EXPECT_EQ(size.QuadPart, document.size());

  FailNext("WriteItem", E_ACCESSDENIED);
  try {
    layer->WriteItem(u"_qv.opc", out.Get(), 1);
    ADD_FAILURE() << "no error raised";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_ACCESSDENIED);
    EXPECT_EQ(e.Interface(), ILayer::kIid);
  }
  FailNext("WriteItem", S_OK);
  EXPECT_EQ(layer->WriteItem(u"_qv.opc", out.Get(), 1), VARIANT_FALSE);
}

TEST_F(MapLibraryTest, DatabasesByIdAddAndRemove) {
  auto layer = Open();
  auto databases = layer->GetDatabases();
  EXPECT_EQ(databases->Count(), 1);
  EXPECT_FALSE(databases->ItemById(99));
  EXPECT_FALSE(databases->Item(1));

  auto plant = databases->ItemById(1);
  ASSERT_TRUE(plant);
  auto database = plant->GetDatabase();
  ASSERT_TRUE(database);
  EXPECT_EQ(plant->GetDisplayName(), u"Plant");
  EXPECT_EQ(database->GetName(), plant->GetDisplayName());
  EXPECT_TRUE(fs::exists(text::Utf16ToUtf8(plant->GetPath())));

  LONG added = databases->Add(u"Журнал");
  EXPECT_EQ(added, 2);
  EXPECT_EQ(databases->ItemById(added)->GetDatabase()->GetName(), u"Журнал");
  EXPECT_EQ(databases->Add(u""), 0);
  databases->Remove(added);
  databases->Remove(0);
  EXPECT_FALSE(databases->ItemById(added));
  EXPECT_EQ(databases->Count(), 1);
}

TEST_F(MapLibraryTest, StateFlipsWhenTheLayerDies) {
  auto layer = Open();
  EXPECT_EQ(layer->GetState(), -1);
  SetAlive(layerPath_, false);
  EXPECT_NE(layer->GetState(), -1);
  SetAlive(layerPath_, true);
  EXPECT_EQ(layer->GetState(), -1);

  FailNext("GetState", RPC_E_DISCONNECTED);
  EXPECT_THROW(layer->GetState(), ComError);
  EXPECT_EQ(layer->GetState(), -1);

  fs::remove(layerPath_);
  EXPECT_NE(layer->GetState(), -1);
  EXPECT_FALSE(gisRoot_->OpenLayer(U(layerPath_)));
  // A layer that appears later opens then.
  fs::remove(home_ / "site.db1.sqlite");
  MakeLayer(layerPath_);
  EXPECT_TRUE(gisRoot_->OpenLayer(U(layerPath_)));
}

TEST_F(MapLibraryTest, ThemeRefreshesAreRecorded) {
  auto layer = Open();
  layer->GetThemes()->UpdateRecord(7, -1, 1, u"Objects", u"Value", 0);
  EXPECT_THROW(layer->GetThemes()->UpdateRecord(7, -1, 42, u"Objects", u"Value", 0), ComError);
  auto log = gisstore::LayerFile(layerPath_).ThemeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].objectId, 7);
  EXPECT_EQ(log[0].databaseId, 1);
  EXPECT_EQ(log[0].query, "Objects");
  EXPECT_EQ(log[0].field, "Value");

  gisstore::LayerFile(layerPath_).SetHasThemes(false);
  EXPECT_FALSE(layer->GetThemes());
}

TEST_F(MapLibraryTest, ObjectsTypesAndOwnDatabase) {
  gisstore::LayerFile(layerPath_).SetOwnDatabaseId(1);
  auto layer = Open();
  EXPECT_EQ(layer->GetMapObjects()->ItemById(7)->GetTypeKey(), u"Valve");
  EXPECT_EQ(layer->GetMapObjects()->ItemById(7)->GetFlag(), 2);
  EXPECT_FALSE(layer->GetMapObjects()->ItemById(8));
  auto types = layer->GetObjectTypes();
  ASSERT_EQ(types->Count(), 1);
  auto valve = types->Item(0);
  EXPECT_EQ(valve->GetKey(), u"Valve");
  EXPECT_EQ(valve->GetDatabaseId(), 1);
  EXPECT_EQ(valve->GetDatabasePath(), layer->GetOwnDatabasePath());
  EXPECT_EQ(layer->GetOwnDatabaseId(), 1);
  EXPECT_FALSE(types->Item(1));
}

TEST_F(MapLibraryTest, ServerLayersNeedAnAccountAndNeverShowTheLogin) {
  MakeLayer(home_ / "servers/plant/site.qlayer");
  AddAccountLine(gisstore::MakePasswordAccountLine("op", "p@ss:w/rd"));

  EXPECT_FALSE(gisRoot_->OpenLayer(u"qiro://op:wrong@plant/site.qlayer"));
  EXPECT_FALSE(gisRoot_->OpenLayer(u"qiro://plant/site.qlayer"));
  EXPECT_FALSE(gisRoot_->OpenLayer(u"qiro://$dembf$@plant/site.qlayer"));  // no OS account listed
  EXPECT_FALSE(gisRoot_->OpenLayer(u"qiro://op:p%40ss%3Aw%2Frd@plant/../site.qlayer"));

  auto layer = gisRoot_->OpenLayer(u"QIRO://op:p%40ss%3Aw%2Frd@plant/site.qlayer");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->GetPath(), u"qiro://plant/site.qlayer");
  auto plant = layer->GetDatabases()->ItemById(1);
  EXPECT_EQ(plant->GetPath(), u"qiro://plant/site.db1.sqlite");
  EXPECT_EQ(plant->GetDatabase()->GetName(), u"Plant");  // opened with the layer's login

  // The caller inserts the login into the database path for its writes.
  auto database = databaseRoot_->CreateDatabase();
  EXPECT_EQ(database->Open(u"qiro://op:p%40ss%3Aw%2Frd@plant/site.db1.sqlite"), VARIANT_TRUE);
  auto refused = databaseRoot_->CreateDatabase();
  EXPECT_EQ(refused->Open(u"qiro://op:secret-word@plant/site.db1.sqlite"), VARIANT_FALSE);
  EXPECT_NE(refused->GetLastErrorCode(), 0);
  EXPECT_EQ(refused->GetLastErrorText().find(u"secret"), std::u16string::npos)
      << text::Utf16ToUtf8(refused->GetLastErrorText());
  EXPECT_NE(refused->GetLastErrorText().find(u"qiro://plant/site.db1.sqlite"), std::u16string::npos);

  AddAccountLine(gisstore::MakeOsAccountLine(gisstore::CurrentOsUser()));
  EXPECT_TRUE(gisRoot_->OpenLayer(u"qiro://$dembf$@plant/site.qlayer"));
}

TEST_F(MapLibraryTest, ChooseLayerFileAnswersTheScript) {
  char16_t path[260] = u"untouched";
  EXPECT_EQ(gisRoot_->ChooseLayerFile(0, 3, 4, path, 260, 0), 0);
  auto script = Export<QiroLibTest_ScriptChooseLayerFileFn>(MapLibrary(), "QiroLibTest_ScriptChooseLayerFile");
  script(u"/sites/a.qlayer");
  EXPECT_NE(gisRoot_->ChooseLayerFile(0, 3, 4, path, 260, 0), 0);
  EXPECT_EQ(std::u16string(path), u"/sites/a.qlayer");
  script(u"/sites/a-rather-long-name.qlayer");
  EXPECT_EQ(gisRoot_->ChooseLayerFile(0, 3, 4, path, 8, 0), 0);
}

}  // namespace
}  // namespace qiro::gistest
