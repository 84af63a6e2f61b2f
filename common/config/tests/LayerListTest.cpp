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
    ::testing::Values(
        PathCase{"Itself", "Plant.qlayer", true}, PathCase{"Dot", "./Plant.qlayer", true},
        PathCase{"DotDot", "sub/../Plant.qlayer", true}, PathCase{"DoubledSlash", "sub//..//Plant.qlayer", true},
        // Opens reach the file through a trailing slash or ".".
        PathCase{"TrailingSlash", "Plant.qlayer/", true}, PathCase{"TrailingSlashes", "sub/..//Plant.qlayer//", true},
        PathCase{"TrailingDot", "Plant.qlayer/.", true}, PathCase{"LinkToTheFile", "link.qlayer", true},
        PathCase{"LinkToTheFolder", "alias/Plant.qlayer", true}, PathCase{"HardLink", "hard.qlayer", true},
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

// The service resolves a relative path from its own working folder: two
// paths are the same layer only when they are spelt alike, whatever that
// folder; a relative path that reaches the same file from here may or may
// not be the same layer there.
TEST_F(LayerListTest, RelativePathsAreJudgedAsTheServiceResolvesThem) {
  const fs::path before = fs::current_path();
  fs::current_path(site_.path());
  const struct {
    const char16_t* a;
    std::u16string b;
    LayerPathMatch match;
  } cases[] = {
      {u"Plant.qlayer", u"./Plant.qlayer/", LayerPathMatch::Same},
      {u"gone/x.qlayer", u"gone//./x.qlayer", LayerPathMatch::Same},
      {u"Plant.qlayer", At("Plant.qlayer"), LayerPathMatch::Unsure},
      {u"Plant.qlayer", u"sub/../Plant.qlayer", LayerPathMatch::Unsure},
      {u"Plant.qlayer", u"link.qlayer", LayerPathMatch::Unsure},
      {u"Plant.qlayer", u"Other.qlayer", LayerPathMatch::Different},
      {u"Plant.qlayer", At("Other.qlayer"), LayerPathMatch::Different},
      {u"Plant.qlayer", u"qiro://host/Plant.qlayer", LayerPathMatch::Different},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLayerPaths(c.a, c.b), c.match) << text::Utf16ToUtf8(c.a) << " / " << text::Utf16ToUtf8(c.b);
    EXPECT_EQ(MatchLayerPaths(c.b, c.a), c.match) << text::Utf16ToUtf8(c.b) << " / " << text::Utf16ToUtf8(c.a);
    EXPECT_EQ(SameLayerPath(c.a, c.b), c.match == LayerPathMatch::Same);
  }
  fs::current_path(before);
}

// An entry goes only when an entry before it names its layer with its
// account; one the service may open as a layer of its own stays, with the
// entry it may repeat.
TEST_F(LayerListTest, RepeatsGoOnlyWithTheSameAccount) {
  struct Entry {
    std::u16string path;
    const char16_t* winLogin;
    const char16_t* user;
    const char16_t* password;
  };
  const std::vector<Entry> entries = {
      {u"qiro://host/water.qlayer", u"false", u"alice", u"a-secret"},
      {u"qiro://host/water.qlayer", u"false", u"bob", u"b-secret"},    // another account: its own layer
      {u"qiro://host/water.qlayer", u"false", u"alice", u"other"},     // another password
      {u"qiro://host/water.qlayer", u"false", u"alice", u"a-secret"},  // a repeat
      {u"qiro://host/water.qlayer", u"TRUE", u"", u""},                // the program's own account
      {u"qiro://host/water.qlayer", u"true", u"carol", u""},           // typed, though not used
      {At("Plant.qlayer"), u"true", u"", u""},
      {At("Plant.qlayer/"), u"true", u"", u""},  // a repeat
      {u"Plant.qlayer", u"true", u"", u""},      // relative: the service's folder decides
      {u"./Plant.qlayer", u"true", u"", u""},    // a repeat of the relative one
  };
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layers = doc->AddElement(kOpcLayersElement);
  for (const Entry& entry : entries) {
    ConfigNode* e = layers->AddElement(kLayerElement);
    e->SetAttribute(kLayerPath, entry.path.c_str());
    e->SetAttribute(kLayerWinLogin, entry.winLogin);
    e->SetAttribute(kLayerUserName, entry.user);
    e->SetAttribute(kLayerPassword, entry.password);
  }
  const fs::path before = fs::current_path();
  fs::current_path(site_.path());
  std::vector<KeptLayerRepeat> kept;
  EXPECT_EQ(RemoveRepeatedLayers(layers, &kept),
            (std::vector<std::u16string>{u"qiro://host/water.qlayer", At("Plant.qlayer/"), u"./Plant.qlayer"}));
  fs::current_path(before);
  std::vector<std::string> left;
  for (const ConfigNode* e = layers->firstChild; e; e = e->nextSibling)
    left.push_back(text::Utf16ToUtf8(e->GetAttribute(kLayerPath)) + " " +
                   text::Utf16ToUtf8(e->GetAttribute(kLayerUserName)) + ":" +
                   text::Utf16ToUtf8(e->GetAttribute(kLayerPassword)));
  const std::string water = "qiro://host/water.qlayer ";
  EXPECT_EQ(left,
            (std::vector<std::string>{water + "alice:a-secret", water + "bob:b-secret", water + "alice:other",
                                      water + ":", water + "carol:", site_ / "Plant.qlayer :", "Plant.qlayer :"}));
  std::vector<std::u16string> keptPaths, listedPaths;
  for (const KeptLayerRepeat& k : kept) {
    keptPaths.push_back(k.path);
    listedPaths.push_back(k.listedPath);
  }
  const std::u16string waterPath = u"qiro://host/water.qlayer";
  EXPECT_EQ(keptPaths, (std::vector<std::u16string>{waterPath, waterPath, waterPath, waterPath, u"Plant.qlayer"}));
  EXPECT_EQ(listedPaths, (std::vector<std::u16string>{waterPath, waterPath, waterPath, waterPath, At("Plant.qlayer")}));
}

}  // namespace
}  // namespace qiro
