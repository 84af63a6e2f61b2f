// The tag check over an address space in memory: node ids from the stored
// attributes, renamed, moved, deleted, ambiguous and unchanged tags, failed
// reads and browses, loops and overly deep parent chains.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "admin/tagcheck/UaTagCheck.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"
#include "admin/tagcheck/tests/FakeAddressSpace.h"

namespace qiro::admin {
namespace {

namespace lo = layeropc;
using opcua::NodeClass;
using opcua::NodeId;
using testing::FakeAddressSpace;
using testing::Id;

using Attributes = std::vector<std::pair<const char16_t*, std::u16string>>;

// Only the attributes listed are set, so a case leaves one out by not naming it. The new tag is
// appended to the given parent and stays in its tree; the returned pointer is for the caller's use
// only.
ConfigNode* AddTag(ConfigNode* server, const Attributes& attributes) {
  ConfigNode* tag = server->AddElement(lo::kOPCUATag);
  for (const auto& [name, value] : attributes) tag->SetAttribute(name, value.c_str());
  return tag;
}

TEST(MakeNodeIdFromTag, ByIdentifierType) {
  struct Case {
    const char* name;
    Attributes attributes;
    // An empty optional means that no node id can be made from the attributes.
    std::optional<NodeId> expected;
  };
  // The numeric identifier is stored as a signed 32-bit number but used as unsigned: -2 has the
  // bits 0xFFFFFFFE and must come back as 4294967294. A namespace index has 16 bits, so 65536 is
  // the first value too large for it.
  const Case cases[] = {
      {"numeric",
       {{lo::kNamespaceIndex, u"2"}, {lo::kIdentifierType, u"0"}, {lo::kIdentifierNumeric, u"42"}},
       NodeId::makeNumeric(2, 42)},
      {"numeric above int32",
       {{lo::kNamespaceIndex, u"0"}, {lo::kIdentifierType, u"0"}, {lo::kIdentifierNumeric, u"-2"}},
       NodeId::makeNumeric(0, 0xFFFFFFFEu)},
      {"string",
       {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"3"}, {lo::kIdentifierString, u"Plant.Temp"}},
       NodeId::makeString(1, "Plant.Temp")},
      {"Cyrillic string",
       {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"3"}, {lo::kIdentifierString, u"Насос"}},
       NodeId::makeString(1, "Насос")},
      {"byte string",
       {{lo::kNamespaceIndex, u"3"}, {lo::kIdentifierType, u"5"}, {lo::kIdentifierString, u"AQID"}},
       NodeId::makeByteString(3, "AQID")},
      {"no namespace", {{lo::kIdentifierType, u"0"}, {lo::kIdentifierNumeric, u"42"}}, std::nullopt},
      {"namespace beyond 16 bits", {{lo::kNamespaceIndex, u"65536"}, {lo::kIdentifierType, u"0"}}, std::nullopt},
      {"no type", {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierString, u"x"}}, std::nullopt},
      {"GUID", {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"4"}, {lo::kIdentifierString, u"x"}}, std::nullopt},
      {"unknown type", {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"7"}}, std::nullopt},
  };
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = doc->AddElement(lo::kOPCUAServer);
  for (const Case& c : cases) {
    std::optional<NodeId> id = MakeNodeIdFromTag(*AddTag(server, c.attributes));
    // Fatal on a mismatch, because the comparison below dereferences the expected id as soon as
    // the actual one is set.
    ASSERT_EQ(id.has_value(), c.expected.has_value()) << c.name;
    if (id) {
      // The text form takes in the namespace, the type and the value, and a failure prints both
      // ids readably.
      EXPECT_EQ(id->toString(), c.expected->toString()) << c.name;
    }
  }
}

// With Windows-1251 as the ANSI code page every byte value of a stored
// identifier comes back as it was.
TEST(MakeNodeIdFromTag, IdentifierBytesRoundTripThroughTheCodePage) {
  // The code page is set for more than this test, so the old one is kept to be put back.
  const text::CodePage previous = text::GetAnsiCodePage();
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  std::string bytes;
  // Zero is left out because AddTag hands the value over as a null-terminated string, which a zero
  // would cut short. That leaves 255 byte values.
  for (int b = 1; b < 256; ++b) bytes += char(b);
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* tag = AddTag(
      doc.get(),
      {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"5"}, {lo::kIdentifierString, text::AnsiToUtf16(bytes)}});
  // Must run while Windows-1251 is still set: the text was widened under that code page and is
  // narrowed again here.
  std::optional<NodeId> id = MakeNodeIdFromTag(*tag);
  // Put back before the assertions, as a failing ASSERT_TRUE returns from the test at once and
  // would leave the later tests with the wrong code page.
  text::SetAnsiCodePage(previous);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->idType, NodeId::IdType::ByteString);
  EXPECT_EQ(id->text, bytes);
}

TEST(SplitBrowseFolder, DropsEmptySegments) {
  // The closing backslash of a stored folder ends the last segment and does not start an empty
  // third one.
  EXPECT_EQ(SplitBrowseFolder(u"Objects\\Plant\\"), (std::vector<std::u16string>{u"Objects", u"Plant"}));
  EXPECT_EQ(SplitBrowseFolder(u"\\\\A\\\\B"), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_TRUE(SplitBrowseFolder(u"").empty());
}

// Root - Objects - Plant - {Temperature, Pressure, Area2 - Flow, Shared}
// Area2 - Shared; Loop1 <-> Loop2 - LoopVar; Root - TopVar;
// Objects - D0 - D1 - ... - D69 - DeepVar; Plant - Renamed ("NewName").
class UaTagCheck : public ::testing::Test {
 protected:
  // Each Child call returns the id of the new node, which serves as the parent of the next ones.
  // Identifier and name differ on purpose in nodes such as Plant.Temp, named Temperature, so a
  // check that mixed the two up would fail.
  void SetUp() override {
    NodeId plant = space.Child(testing::ObjectsFolder(), "Plant", NodeClass::Object, "Plant");
    space.Child(plant, "Plant.Temp", NodeClass::Variable, "Temperature");
    space.Child(plant, "Plant.Renamed", NodeClass::Variable, "NewName");
    NodeId area = space.Child(plant, "Area2", NodeClass::Object, "Area2");
    space.Child(area, "Area2.Flow", NodeClass::Variable, "Flow");
    space.Child(plant, "Shared", NodeClass::Variable, "Shared");
    // Gives Shared a second parent, so that two folders lead to it.
    space.Link(area, Id("Shared"));
    // Loop1 goes below Loop2 before Loop2 itself is added below Loop1. That closes the loop, and
    // neither node has a way up to the Root.
    NodeId loop1 = space.Child(Id("Loop2"), "Loop1", NodeClass::Object, "Loop1");
    space.Child(loop1, "Loop2", NodeClass::Object, "Loop2");
    space.Child(loop1, "LoopVar", NodeClass::Variable, "LoopVar");
    space.Child(testing::Root(), "TopVar", NodeClass::Variable, "TopVar");
    NodeId deep = testing::ObjectsFolder();
    std::vector<std::string> names;
    // Six folders more than the cap, counted from the constant, so DeepVar stays out of reach if
    // the cap is changed.
    for (size_t i = 0; i < kMaxFolderDepth + 6; ++i) names.push_back("D" + std::to_string(i));
    for (const std::string& name : names) deep = space.Child(deep, name.c_str(), NodeClass::Object, name.c_str());
    space.Child(deep, "DeepVar", NodeClass::Variable, "DeepVar");
    server = doc->AddElement(lo::kOPCUAServer);
  }

  // Makes a string node id in namespace 1, the form of the "string" case above. The tag lands
  // below the fixture's server and is not removed, so a test may hold several.
  ConfigNode* Tag(const char* identifier, const char16_t* displayName, const char16_t* browseName,
                  const char16_t* folder) {
    return AddTag(server, {{lo::kNamespaceIndex, u"1"},
                           {lo::kIdentifierType, u"3"},
                           {lo::kIdentifierString, text::Utf8ToUtf16(identifier)},
                           {lo::kDisplayName, displayName},
                           {lo::kBrowseName, browseName},
                           {lo::kBrowseFolder, folder}});
  }

  // A new fixture is made for each test, so failures set and calls counted in one test do not
  // reach the next.
  FakeAddressSpace space;
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = nullptr;
};

TEST_F(UaTagCheck, Findings) {
  struct Case {
    const char* name;
    const char* identifier;
    const char16_t* displayName;
    const char16_t* browseName;
    const char16_t* folder;
    // expected
    uint8_t missing, namesChanged, folderChanged;
    // The names expected after the check: the server's if they changed, otherwise the stored ones
    // with their own spelling, as with TEMPERATURE.
    const char16_t* newDisplayName;
    const char16_t* newBrowseName;
    // Empty unless the folder changed, so an empty string here does not mean a move to the top.
    const char16_t* newFolder;
  };
  // A folder is compared whole, from the level below the Root. "Plant\" therefore counts as
  // changed against "Objects\Plant\", and an empty folder is right for TopVar but wrong for
  // Plant.Temp. Shared has two valid folders: either one stored is accepted, and with neither
  // stored there is no single folder to offer, so nothing is reported.
  const Case cases[] = {
      {"unchanged", "Plant.Temp", u"Temperature", u"Temperature", u"Objects\\Plant\\", 0, 0, 0, u"Temperature",
       u"Temperature", u""},
      {"names and folder differing in case only", "Plant.Temp", u"TEMPERATURE", u"temperature", u"objects\\PLANT\\", 0,
       0, 0, u"TEMPERATURE", u"temperature", u""},
      {"renamed", "Plant.Temp", u"Temp", u"Temp", u"Objects\\Plant\\", 0, 1, 0, u"Temperature", u"Temperature", u""},
      {"display name only renamed", "Plant.Temp", u"Temp", u"Temperature", u"Objects\\Plant\\", 0, 1, 0, u"Temperature",
       u"Temperature", u""},
      {"deleted", "Plant.Gone", u"Gone", u"Gone", u"Objects\\Plant\\", 1, 0, 0, u"Gone", u"Gone", u""},
      {"moved to another folder", "Plant.Temp", u"Temperature", u"Temperature", u"Objects\\OldPlant\\", 0, 0, 1,
       u"Temperature", u"Temperature", u"Objects\\Plant\\"},
      {"moved one level down", "Area2.Flow", u"Flow", u"Flow", u"Objects\\Plant\\", 0, 0, 1, u"Flow", u"Flow",
       u"Objects\\Plant\\Area2\\"},
      {"renamed and moved", "Plant.Renamed", u"OldName", u"OldName", u"Objects\\X\\", 0, 1, 1, u"NewName", u"NewName",
       u"Objects\\Plant\\"},
      {"empty folder of a node below Objects\\Plant", "Plant.Temp", u"Temperature", u"Temperature", u"", 0, 0, 1,
       u"Temperature", u"Temperature", u"Objects\\Plant\\"},
      {"folder without its top", "Plant.Temp", u"Temperature", u"Temperature", u"Plant\\", 0, 0, 1, u"Temperature",
       u"Temperature", u"Objects\\Plant\\"},
      {"empty folder directly below the Root", "TopVar", u"TopVar", u"TopVar", u"", 0, 0, 0, u"TopVar", u"TopVar", u""},
      {"two parents, stored one of them", "Shared", u"Shared", u"Shared", u"Objects\\Plant\\", 0, 0, 0, u"Shared",
       u"Shared", u""},
      {"two parents, stored neither: ambiguous", "Shared", u"Shared", u"Shared", u"Objects\\Old\\", 0, 0, 0, u"Shared",
       u"Shared", u""},
      {"parents in a loop", "LoopVar", u"LoopVar", u"LoopVar", u"Elsewhere\\", 0, 0, 0, u"LoopVar", u"LoopVar", u""},
      {"parent chain deeper than the cap", "DeepVar", u"DeepVar", u"DeepVar", u"", 0, 0, 0, u"DeepVar", u"DeepVar",
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigNode* tag = Tag(c.identifier, c.displayName, c.browseName, c.folder);
    TagCheckResult r = CheckUaTag(space, *tag);
    // The result points at the element that was checked, not at a copy of it.
    EXPECT_EQ(r.tag, tag);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.namesChanged, c.namesChanged);
    EXPECT_EQ(r.folderChanged, c.folderChanged);
    EXPECT_EQ(r.displayName, c.newDisplayName);
    EXPECT_EQ(r.browseName, c.newBrowseName);
    EXPECT_EQ(r.browseFolder, c.newFolder);
    // One flag of the three is enough for a finding.
    EXPECT_EQ(r.HasFinding(), c.missing || c.namesChanged || c.folderChanged);
  }
}

// A read or browse that fails (other than an unknown node) is no evidence:
// nothing is offered, least of all an empty name.
TEST_F(UaTagCheck, FailuresGiveNoFinding) {
  space.failRead.insert(Id("Plant.Temp").toString());
  // The stored name Temp differs from the server's Temperature, so a read that worked would report
  // a rename. With the read failing, the stored name has to remain.
  TagCheckResult r = CheckUaTag(space, *Tag("Plant.Temp", u"Temp", u"Temp", u"Objects\\Plant\\"));
  EXPECT_FALSE(r.HasFinding());
  EXPECT_EQ(r.displayName, u"Temp");

  space.failRead.clear();
  space.failBrowse.insert(Id("Plant.Temp").toString());
  // The names match here and the stored folder is wrong, so only a folder change could be
  // reported, and the failed browse must hold it back.
  EXPECT_FALSE(CheckUaTag(space, *Tag("Plant.Temp", u"Temperature", u"Temperature", u"Objects\\Old\\")).HasFinding());

  // The walk up fails at the parent's forward browse.
  space.failBrowse = {Id("Plant").toString()};
  EXPECT_FALSE(CheckUaTag(space, *Tag("Plant.Temp", u"Temperature", u"Temperature", u"Objects\\Old\\")).HasFinding());
}

TEST_F(UaTagCheck, TagsWithoutANodeIdAreNotAsked) {
  // Plant.Gone is not in the address space: if it were asked for despite the absent namespace, it
  // would be reported as missing.
  ConfigNode* tag = AddTag(server, {{lo::kIdentifierType, u"3"}, {lo::kIdentifierString, u"Plant.Gone"}});
  EXPECT_FALSE(CheckUaTag(space, *tag).HasFinding());
  tag = AddTag(server, {{lo::kNamespaceIndex, u"1"}, {lo::kIdentifierType, u"4"}});
  EXPECT_FALSE(CheckUaTag(space, *tag).HasFinding());
  // Covers both tags above: neither may cause a single call to the server.
  EXPECT_EQ(space.reads + space.browses, 0);
}

TEST_F(UaTagCheck, BrowsePathFromTheTop) {
  // The path leaves out the Root and the node's own name, and ends with a backslash like a stored
  // folder.
  EXPECT_EQ(BuildBrowsePath(space, Id("Area2.Flow")), u"Objects\\Plant\\Area2\\");
  // An empty path is a valid answer for a node right below the Root, unlike the empty optional of
  // the next cases, which means that no single path was found.
  EXPECT_EQ(BuildBrowsePath(space, Id("TopVar")), u"");
  // There is no stored folder to choose by here, so two parents alone make the path ambiguous.
  EXPECT_EQ(BuildBrowsePath(space, Id("Shared")), std::nullopt);
  EXPECT_EQ(BuildBrowsePath(space, Id("LoopVar")), std::nullopt);
  EXPECT_EQ(BuildBrowsePath(space, Id("DeepVar")), std::nullopt);
  // A parent reached twice through two references still counts once.
  space.Link(Id("Area2"), Id("Area2.Flow"));
  EXPECT_EQ(BuildBrowsePath(space, Id("Area2.Flow")), u"Objects\\Plant\\Area2\\");
}

}  // namespace
}  // namespace qiro::admin
