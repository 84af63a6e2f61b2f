/*
 * Checks the configuration reader from both sides. One test parses the shared fixture and compares
 * hosts, servers and the items of a built space, including the defaults for settings the fixture
 * leaves out. The other feeds broken documents and expects a ConfigError whose text names the
 * place of the fault.
 */
#include <gtest/gtest.h>

#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace qiro::opcdasim {
namespace {

TEST(SimConfig, ReadsHostsSpacesAndServers) {
  SimConfig c = ParseSimConfig(testing::kPlantConfig);
  ASSERT_EQ(c.hosts.size(), 1u);
  EXPECT_EQ(c.hosts[0].name, u"plant-b");
  ASSERT_EQ(c.hosts[0].accounts.size(), 1u);
  EXPECT_EQ(c.hosts[0].accounts[0].password, u"s3cret");

  ASSERT_EQ(c.servers.size(), 3u);
  const SimServerDefinition& tree = c.servers[0];
  EXPECT_EQ(tree.progId, u"Qiro.SimDA.Tree.1");
  // The tree server states none of these settings, so the lines down to `browse` pin the defaults:
  // both contexts, the ProgID as user type, state 1 and browsing on.
  EXPECT_TRUE(tree.inproc && tree.local);
  EXPECT_EQ(tree.userType, u"Qiro.SimDA.Tree.1");
  EXPECT_EQ(tree.state, 1u);
  EXPECT_TRUE(tree.browse);
  EXPECT_FALSE(c.servers[1].inproc);
  EXPECT_TRUE(c.servers[1].local);
  EXPECT_EQ(c.servers[2].host, u"plant-b");
  EXPECT_EQ(c.servers[0].space, c.servers[2].space);  // one spec; each server builds its own space

  auto space = tree.space->Build();
  const SimItem* a = space->FindItem(u"A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value.type, SimType::R8);
  EXPECT_EQ(a->pattern.pattern, ChangePattern::Ramp);
  ASSERT_EQ(a->properties.size(), 2u);
  // The fixture writes the code as the signed number -1073479165, since JSON has no hexadecimal.
  // As 32 bits that is 0xC0040203.
  EXPECT_EQ(a->properties[1].error, static_cast<int32_t>(0xC0040203u));
  const SimItem* b = space->FindItem(u"B");
  EXPECT_TRUE(b->value.isArray);
  EXPECT_EQ(b->value.numbers, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b->accessRights, 3u);
  // The item is named only x1 in the file; its ID comes from the branch path plus the name.
  EXPECT_EQ(space->FindItem(u"X.x1")->value.text, u"hello");
  EXPECT_FALSE(space->FindBranch(u"W")->enterable);
}

// Messages are compared as substrings, so a case may give just the part that matters, mostly the
// path of the faulty element such as `spaces.s.items[1].name`.
TEST(SimConfig, RejectsBadInputWithItsPlace) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Some cases lean on defaults: an item without a type expects a number, so the value "x" is
  // refused. In the item ID case, A takes the explicit ID "B" and collides with the second item,
  // whose ID comes from its name.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "config: must be an object"},
      {R"({"servers": [{"progId": "P", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A01}", "space": "s"}]})",
       "servers[0].space: unknown space"},
      {R"({"servers": [{"progId": "P", "clsid": "nope", "space": "s"}]})", "servers[0].clsid"},
      {R"({"spaces": {"s": {"items": [{"name": "A"}, {"name": "A"}]}}})", "spaces.s.items[1].name: duplicate name"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "type": "qword"}]}}})", "spaces.s.items[0].type: unknown type"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "type": "bstr", "pattern": "ramp"}]}}})", "needs a numeric type"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "value": "x"}]}}})", "spaces.s.items[0].value: must be a number"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "value": [1, "x"]}]}}})", "value[1]: must be a number"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "id": "B"}, {"name": "B"}]}}})", "duplicate item id \"B\""},
      {R"({"spaces": {"s": {"organisation": "flat", "branches": [{"name": "X"}]}}})", "a flat space has no branches"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "periodMs": -1}]}}})", "periodMs: must be a whole number"},
      {R"({"spaces": {"s": {"items": [{"name": "A", "properties": [{"id": 5}, {"id": 5}]}]}}})",
       "duplicate property id"},
      {R"({"spaces": {"s": {}}, "servers": [{"progId": "P", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A01}",
          "space": "s", "host": "elsewhere"}]})",
       "servers[0].host: unknown host"},
      {R"({"spaces": {"s": {}}, "servers": [{"progId": "P", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A01}",
          "space": "s", "browse": "no"}]})",
       "servers[0].browse: must be true or false"},
      {R"({"spaces": {"s": {}}, "servers": [
          {"progId": "P", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A01}", "space": "s"},
          {"progId": "P", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A02}", "space": "s"}]})",
       "duplicate ProgID"},
  };
  // An accepted document is recorded as a failure without leaving the loop, so one run reports
  // every wrong case. An exception of another type is not caught here and fails the whole test.
  for (const Case& c : cases) {
    try {
      ParseSimConfig(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const ConfigError& e) {
      // The full text is printed on a mismatch, because the substring alone would not show what
      // the reader said instead.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qiro::opcdasim
