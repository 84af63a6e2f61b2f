// The layer list's rule of one entry per layer: the forms of a path that
// reach the same file, and a configuration that lists a layer twice.
#include "common/config/LayerList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/config/ServiceConfig.h"
#include "common/config/tests/TestFiles.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;
using text::U;

// A site: "Plant.qlayer" and "plant.qlayer" (another file on a file system
// that tells case apart), "Other.qlayer", a folder "sub", a link to the
// layer, a link to the site folder and a hard link to the layer.
class LayerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Plant.qlayer", "plant.qlayer", "Other.qlayer"}) WriteBytes(site_ / name, name);
    fs::create_directory(site_ / "sub");
    fs::create_symlink(site_ / "Plant.qlayer", site_ / "link.qlayer");
    fs::create_directory_symlink(site_.path(), site_ / "alias");
    fs::create_hard_link(site_ / "Plant.qlayer", site_ / "hard.qlayer");
  }
  std::u16string At(const std::string& relative) { return U(site_ / relative); }

  TempFolder site_;
};

struct PathCase {
  const char* name;
  std::string path;  // below the site folder ("qiro:" paths as they are)
  bool same;         // as "Plant.qlayer"
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class LayerPathForms : public LayerListTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LayerPathForms, NameTheSameLayerOrAnother) {
  const PathCase& c = GetParam();
  const std::u16string path = c.path.rfind("qiro:", 0) == 0 || c.path.rfind("QIRO:", 0) == 0 ? U(c.path) : At(c.path);
  EXPECT_EQ(SameLayerPath(At("Plant.qlayer"), path), c.same);
  EXPECT_EQ(SameLayerPath(path, At("Plant.qlayer")), c.same);
  // In a list, the layer is found as the entry that names it.
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layers = doc->AddElement(kOpcLayersElement);
  layers->AddElement(kLayerElement)->SetAttribute(kLayerPath, At("elsewhere/third.qlayer").c_str());
  ConfigNode* listed = layers->AddElement(kLayerElement);
  listed->SetAttribute(kLayerPath, At("Plant.qlayer").c_str());
  EXPECT_EQ(FindListedLayer(layers, path), c.same ? listed : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayerPathForms,
    ::testing::Values(PathCase{"Itself", "Plant.qlayer", true}, PathCase{"Dot", "./Plant.qlayer", true},
                      PathCase{"DotDot", "sub/../Plant.qlayer", true},
                      PathCase{"DoubledSlash", "sub//..//Plant.qlayer", true},
                      PathCase{"LinkToTheFile", "link.qlayer", true},
                      PathCase{"LinkToTheFolder", "alias/Plant.qlayer", true},
                      PathCase{"HardLink", "hard.qlayer", true},
                      // This file system tells case apart: another file.
                      PathCase{"OtherCase", "plant.qlayer", false}, PathCase{"OtherCaseNoFile", "PLANT.qlayer", false},
                      PathCase{"AnotherFile", "Other.qlayer", false}, PathCase{"NoSuchFile", "sub/Plant.qlayer", false},
                      PathCase{"ServerLayer", "qiro://host/Plant.qlayer", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths that reach no file, and server layers, compare by their text after
// "." and ".." are resolved.
TEST_F(LayerListTest, MissingFilesAndServerLayers) {
  EXPECT_TRUE(SameLayerPath(At("gone.qlayer"), At("sub/../gone.qlayer")));
  EXPECT_TRUE(SameLayerPath(At("gone.qlayer"), At("alias/gone.qlayer")));
  EXPECT_FALSE(SameLayerPath(At("gone.qlayer"), At("Gone.qlayer")));
  EXPECT_TRUE(SameLayerPath(u"qiro://host/a.qlayer", u"QIRO://host/a.qlayer"));
  EXPECT_FALSE(SameLayerPath(u"qiro://host/a.qlayer", u"qiro://host/b.qlayer"));
  EXPECT_FALSE(SameLayerPath(u"", u""));
}

TEST_F(LayerListTest, RepeatedLayersAreRemovedAfterTheFirst) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layers = doc->AddElement(kOpcLayersElement);
  for (const std::u16string& path : {At("Plant.qlayer"), At("Other.qlayer"), At("./Plant.qlayer"), std::u16string(),
                                     At("link.qlayer"), std::u16string()}) {
    ConfigNode* e = layers->AddElement(kLayerElement);
    e->SetAttribute(kLayerPath, path.c_str());
  }
  layers->AddElement(u"Note")->SetAttribute(kLayerPath, At("Plant.qlayer").c_str());  // not a layer
  EXPECT_EQ(RemoveRepeatedLayers(layers), (std::vector<std::u16string>{At("./Plant.qlayer"), At("link.qlayer")}));
  std::vector<std::u16string> left;
  for (const ConfigNode* e = layers->firstChild; e; e = e->nextSibling) left.push_back(e->GetAttribute(kLayerPath));
  EXPECT_EQ(left, (std::vector<std::u16string>{At("Plant.qlayer"), At("Other.qlayer"), u"", u"", At("Plant.qlayer")}));
  EXPECT_TRUE(RemoveRepeatedLayers(layers).empty());
}

}  // namespace
}  // namespace qiro
