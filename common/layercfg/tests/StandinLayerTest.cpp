// The layer OPC configuration through the stand-in map library: the item
// stored in a real layer file.
#include "common/config/ScrambleKey.h"
#include "common/config/tests/TestFiles.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/win32/tests/TempRoot.h"
#include "standins/gis/tests/StandinFixture.h"

namespace qiro::gistest {
namespace {

using qiro::testing::Lines;

// Works on the item from both sides: the tests load and save through the layer library, while
// PutItem and StoredItem touch the bytes in the layer file, so what was stored can be checked
// apart from how it is read back.
class StandinLayerOpcTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    ReloadProcessScrambler();  // the key is looked for under the test's own root
  }

  // Built as a member, so it is in place before SetUp reloads the scrambler.
  win32::testing::TempRoot root_;
  void PutItem(const std::string& bytes) { gisstore::LayerFile(layerPath_).WriteItem("_qv.opc", bytes); }
  std::optional<std::string> StoredItem() { return gisstore::LayerFile(layerPath_).ReadItem("_qv.opc"); }
};

TEST_F(StandinLayerOpcTest, LoadNumbersAndSaveStoresScrambled) {
  PutItem(Lines({"<QiroOPC>", "<OPCDAServer>", "<ConnectionParams>", "Password: plain", "</ConnectionParams>",
                 "<OPCDATag>", "TagId: 3", "</OPCDATag>", "<OPCDATag>", "</OPCDATag>", "<OPCDAArrayTag>",
                 "<OPCDAArrayElem>", "</OPCDAArrayElem>", "</OPCDAArrayTag>", "</OPCDAServer>", "</QiroOPC>"}));
  ComPtr<ILayer> layer = gisRoot_->OpenLayer(U(layerPath_));
  ASSERT_TRUE(layer);
  ConfigNodePtr document;
  int32_t highest = 0;
  ASSERT_TRUE(LoadLayerOpcItem(layer.Get(), document, highest).loaded);
  // The item holds one number, 3; two elements without a number have taken 4 and 5.
  EXPECT_EQ(highest, 5);

  ASSERT_TRUE(SaveLayerOpcItem(layer.Get(), document.get()));
  const std::optional<std::string> stored = StoredItem();
  ASSERT_TRUE(stored);
  // The saved text begins with the UTF-8 byte order mark.
  EXPECT_EQ(stored->substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(stored->find("plain"), std::string::npos);
  EXPECT_NE(stored->find("        Password: $qs3$"), std::string::npos);
  // Twelve spaces, one step deeper than the eight before Password: this TagId sits in the
  // OPCDAArrayElem, which is nested inside its array tag.
  EXPECT_NE(stored->find("            TagId: 5"), std::string::npos);

  // Read back through the library: the same numbers, the password plain again.
  ConfigNodePtr again;
  int32_t highestAgain = 0;
  ASSERT_TRUE(LoadLayerOpcItem(layer.Get(), again, highestAgain).loaded);
  EXPECT_EQ(highestAgain, 5);
  // The server is the root's first child and ConnectionParams the server's, in the order written
  // above.
  ConfigNode* params = FindLayerOpcRoot(again.get())->firstChild->firstChild;
  EXPECT_EQ(std::u16string(params->GetAttribute(layeropc::kPassword)), u"plain");
}

TEST_F(StandinLayerOpcTest, LayerWithoutTheItem) {
  ComPtr<ILayer> layer = gisRoot_->OpenLayer(U(layerPath_));
  ASSERT_TRUE(layer);
  ConfigNodePtr document;
  int32_t highest = 0;
  // A missing item is no failure: the load still succeeds and yields a root with an OPCHistory
  // element.
  ASSERT_TRUE(LoadLayerOpcItem(layer.Get(), document, highest).loaded);
  ConfigNode* root = FindLayerOpcRoot(document.get());
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->FindChild(kFindElements, layeropc::kOPCHistory), nullptr);
  // Loading alone must not create the item; the save below does.
  EXPECT_FALSE(StoredItem());
  ASSERT_TRUE(SaveLayerOpcItem(layer.Get(), document.get()));
  EXPECT_TRUE(StoredItem());
}

}  // namespace
}  // namespace qiro::gistest
