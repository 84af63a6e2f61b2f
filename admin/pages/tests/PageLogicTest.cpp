// The list pages' rows and the layer page's logon edits, on documents made
// in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/pages/LayerLogon.h"
#include "admin/pages/PageRows.h"
#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// Checks, without creating a window, what two row-listing functions and the logon editor do with a
// configuration tree. The row tests build elements, pass the parent node and compare both the row
// texts and the node pointers the rows carry. The logon tests take one editor through Load, the
// edit calls and Store. Its flags persist between those calls, so the order of calls is part of
// what is tested.
std::vector<std::u16string> Texts(const std::vector<PageRow>& rows) {
  std::vector<std::u16string> texts;
  for (const PageRow& r : rows) texts.push_back(r.text);
  return texts;
}

// A null path leaves the attribute out altogether, while u"" creates it empty, so a test can tell
// the two cases apart. The returned pointer belongs to the tree and is good only while the
// document lives.
ConfigNode* AddLayer(ConfigNode* layers, const char16_t* path, const char16_t* name = kLayerElement) {
  ConfigNode* layer = layers->AddElement(name);
  if (path) layer->SetAttribute(kLayerPath, path);
  return layer;
}

TEST(LayerListRows, LayersWithAPathInDocumentOrder) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* layers = doc->AddElement(kOpcLayersElement);
  ConfigNode* first = AddLayer(layers, u"/srv/maps/Город.qlf");
  AddLayer(layers, nullptr);                            // no path
  AddLayer(layers, u"");                                // empty path
  AddLayer(layers, u"/srv/other.qlf", u"Other");        // not a layer
  layers->AddAttributeText(u"Path", u"/srv/attr.qlf");  // an attribute, not an element
  // The upper-case name still gives a row, so element names are matched without regard to case.
  ConfigNode* last = AddLayer(layers, u"qiro://host/maps/Сеть.qlf", u"LAYER");
  std::vector<PageRow> rows = LayerListRows(layers);
  EXPECT_EQ(Texts(rows), (std::vector<std::u16string>{u"/srv/maps/Город.qlf", u"qiro://host/maps/Сеть.qlf"}));
  // Each row must carry its own element: with the skipped entries in between, row 1 is the last
  // child and not the second one.
  EXPECT_EQ(rows[0].node, first);
  EXPECT_EQ(rows[1].node, last);
  EXPECT_TRUE(LayerListRows(nullptr).empty());
}

TEST(ServerFolderRows, ServersByTheirLabelInDocumentOrder) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* root = doc->AddElement(u"QiroOPC");
  auto server = [&](const char16_t* kind, const char16_t* attribute, const char16_t* value) {
    ConfigNode* s = root->AddElement(kind);
    if (attribute) s->AddElement(u"ConnectionParams")->SetAttribute(attribute, value);
    return s;
  };
  server(u"OPCUAServer", u"ServerUrl", u"opc.tcp://127.0.0.1:4840");
  // Carries a ServerUrl like a real server, so only its element name can keep it out of the rows.
  root->AddElement(u"OPCHistory")->AddElement(u"ConnectionParams")->SetAttribute(u"ServerUrl", u"x");
  ConfigNode* da = server(u"OPCDAServer", u"ProgID", u"Qiro.Sim.1");
  // Without ConnectionParams the row falls back to the element name as its text, whereas the next
  // server, which has ConnectionParams but no label in it, gives an empty text.
  ConfigNode* bare = root->AddElement(u"OPCRESTServer");  // no ConnectionParams
  server(u"opcrestserver", u"Host", u"h");                // no label attribute
  ConfigNode* two = server(u"OPCDAServer", u"ProgID", u"Первый");
  two->AddElement(u"ConnectionParams")->SetAttribute(u"ProgID", u"Второй");  // the first one counts
  std::vector<PageRow> rows = ServerFolderRows(root);
  // Six children give five rows: the history element is dropped, and the server with the empty
  // label keeps its place.
  EXPECT_EQ(Texts(rows), (std::vector<std::u16string>{u"opc.tcp://127.0.0.1:4840", u"Qiro.Sim.1", u"OPCRESTServer", u"",
                                                      u"Первый"}));
  EXPECT_EQ(rows[1].node, da);
  EXPECT_EQ(rows[2].node, bare);
  EXPECT_TRUE(ServerFolderRows(nullptr).empty());
}

// Holds one layer element and one editor per test. The element starts with a path only, so a test
// that does not call Set sees the three logon attributes missing rather than empty.
class LayerLogonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = MakeConfigTree();
    layer_ = AddLayer(doc_->AddElement(kOpcLayersElement), u"qiro://host/map.qlf");
  }
  void Set(const char16_t* win, const char16_t* user, const char16_t* password) {
    layer_->SetAttribute(kLayerWinLogin, win);
    layer_->SetAttribute(kLayerUserName, user);
    layer_->SetAttribute(kLayerPassword, password);
  }
  std::u16string Attr(const char16_t* name) const { return layer_->GetAttribute(name); }

  ConfigNodePtr doc_;
  // Points into the tree held by doc_, which owns it.
  ConfigNode* layer_ = nullptr;
  LayerLogonEdit edit_;
};

TEST_F(LayerLogonTest, LoadingShowsTheValuesWithoutChanges) {
  Set(u"false", u"оператор", u"секрет");
  LayerLogon shown = edit_.Load(layer_);
  EXPECT_FALSE(shown.windows);
  EXPECT_EQ(shown.user, u"оператор");
  EXPECT_EQ(shown.password, u"секрет");  // not emptied by loading
  EXPECT_FALSE(edit_.HasChanges());
  // With no flag raised, Store reports false even though it is handed a full set of values.
  EXPECT_FALSE(edit_.Store(layer_, shown));
}

TEST_F(LayerLogonTest, WindowsLogonEmptiesTheBoxesAndCountsAsAChange) {
  Set(u"TRUE", u"old", u"pw");
  LayerLogon shown = edit_.Load(layer_);
  EXPECT_TRUE(shown.windows);
  EXPECT_EQ(shown.user, u"");
  EXPECT_EQ(shown.password, u"");
  // Emptying the boxes on load raises the password flag by itself, with no edit by the user. This
  // is what lets the following Store clear the stored "old" and "pw".
  EXPECT_EQ(edit_.Flags(), LayerLogonEdit::kPasswordSet);
  EXPECT_TRUE(edit_.Store(layer_, shown));
  EXPECT_EQ(Attr(kLayerWinLogin), u"TRUE");  // the same kind, kept as written
  EXPECT_EQ(Attr(kLayerUserName), u"");
  EXPECT_EQ(Attr(kLayerPassword), u"");
  // Store drops the flags once it has written, so a second Store needs a new edit or a new Load to
  // do anything.
  EXPECT_FALSE(edit_.HasChanges());

  // Already empty: the flags are set again, but nothing changes.
  shown = edit_.Load(layer_);
  EXPECT_TRUE(edit_.HasChanges());
  EXPECT_FALSE(edit_.Store(layer_, shown));
}

// The first change replaces the shown password with what was typed; the
// box never loses a keystroke.
TEST_F(LayerLogonTest, FirstPasswordKeystrokeReplacesTheShownPasswordOnce) {
  Set(u"false", u"u", u"secret");
  edit_.Load(layer_);
  // "secretx" less the shown "secret" leaves "x", which the caller has to put into the box. An
  // empty optional means that the box is to stay as it is.
  EXPECT_EQ(edit_.PasswordEdited(u"secretx"), std::u16string(u"x"));  // the shown password goes
  EXPECT_EQ(edit_.PasswordEdited(u"xy"), std::nullopt);               // what is typed next stays
  EXPECT_EQ(edit_.Flags(), LayerLogonEdit::kPasswordSet);
  edit_.FieldEdited();
  EXPECT_EQ(edit_.Flags(), LayerLogonEdit::kPasswordSet | LayerLogonEdit::kFieldChanged);
}

TEST_F(LayerLogonTest, ChoosingLoginAfterWindowsWritesTheTypedValues) {
  Set(u"true", u"", u"");
  edit_.Load(layer_);
  // The result tells the caller whether to empty the boxes: false here for the change to a login,
  // true in MissingAttributesAreCreated for the change to Windows logon.
  EXPECT_FALSE(edit_.LogonKindChosen(false, true));     // the boxes stay as they are
  EXPECT_EQ(edit_.PasswordEdited(u"p"), std::nullopt);  // bit 0 came with the load
  LayerLogon typed{false, u"оператор", u"p@ss"};
  EXPECT_TRUE(edit_.Store(layer_, typed));
  EXPECT_EQ(Attr(kLayerWinLogin), u"false");
  EXPECT_EQ(Attr(kLayerUserName), u"оператор");
  EXPECT_EQ(Attr(kLayerPassword), u"p@ss");
}

TEST_F(LayerLogonTest, FirstKeystrokeOnAnEmptyPasswordStays) {
  Set(u"false", u"u", u"");
  edit_.Load(layer_);
  EXPECT_EQ(edit_.PasswordEdited(u"s"), std::nullopt);  // the box holds "s"
  EXPECT_EQ(edit_.PasswordEdited(u"se"), std::nullopt);
}

struct TypedCase {
  const char16_t* shown;
  const char16_t* now;
  const char16_t* typed;
};

// The function compares the shown password with the new box text and returns what was added. In
// the run case, three of the four letters in "aaaa" are covered by the shown "aaa", so exactly one
// "a" is left wherever the caret stood. Erasing adds nothing, so "secre" gives an empty string and
// not the shortened password.
TEST(TypedOverShown, KeepsWhatWasTyped) {
  const TypedCase cases[] = {
      {u"", u"secret", u"secret"},    // nothing shown
      {u"secret", u"secretx", u"x"},  // typed at the end
      {u"secret", u"xsecret", u"x"},  // at the start
      {u"secret", u"secxret", u"x"},  // inside
      {u"aaa", u"aaaa", u"a"},        // into a run of the same character
      {u"secret", u"x", u"x"},        // over the whole selection
      {u"secret", u"secre", u""},     // a character erased
      {u"secret", u"", u""},         {u"пароль", u"парольЖ", u"Ж"}, {u"secret", u"secret", u""},
  };
  for (const TypedCase& c : cases)
    EXPECT_EQ(TypedOverShown(c.shown, c.now), std::u16string(c.typed)) << text::Utf16ToUtf8(c.now);
}

TEST_F(LayerLogonTest, MissingAttributesAreCreated) {
  edit_.Load(layer_);
  // A missing logon kind loads as a login and not as Windows logon, which would have raised a flag
  // at once.
  EXPECT_FALSE(edit_.HasChanges());
  EXPECT_TRUE(edit_.LogonKindChosen(true, true));
  EXPECT_TRUE(edit_.Store(layer_, LayerLogon{true, u"", u""}));
  EXPECT_EQ(Attr(kLayerWinLogin), u"true");
  // FindChild is used because the point is that the attribute exists: an empty text alone would
  // not show that it was created.
  EXPECT_NE(layer_->FindChild(kFindAttributes, kLayerUserName), nullptr);
  EXPECT_NE(layer_->FindChild(kFindAttributes, kLayerPassword), nullptr);
  EXPECT_FALSE(edit_.Store(layer_, LayerLogon{true, u"", u""}));  // no changes left
}

}  // namespace
}  // namespace qiro::admin
