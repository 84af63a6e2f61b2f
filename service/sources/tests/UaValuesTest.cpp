// Tag keys to node ids, as tables.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "service/sources/UaValues.h"

namespace qiro::service {
namespace {

using opcua::NodeId;

TEST(ParseUaTagKey, NodeIdsOfTheKnownIdentifierTypes) {
  // Keys read as type, namespace and identifier, split at the first two colons only. Out-of-range
  // numbers wrap: namespace 70000 - 65536 gives 4464, and identifier -294967296 + 4294967296 gives
  // 4000000000. An empty node marks a key that must be refused.
  struct Case {
    std::u16string key;
    std::optional<NodeId> node;
  } cases[] = {
      {u"0:2:1001", NodeId::makeNumeric(2, 1001)},
      {u"0:2:-1", NodeId::makeNumeric(2, 4294967295u)},  // read as a signed number
      {u"0:2:-294967296", NodeId::makeNumeric(2, 4000000000u)},
      {u"0:70000:5", NodeId::makeNumeric(4464, 5)},    // the namespace keeps 16 bits
      {u"3:1:a:b:c", NodeId::makeString(1, "a:b:c")},  // the identifier keeps its ':'
      {u"3:1:Насос.Давление", NodeId::makeString(1, "Насос.Давление")},
      {u"3:1:", NodeId::makeString(1, "")},
      {u"5:3:AB\u00FF", NodeId::makeByteString(3, "AB\xC3\xBF")},
      {u"4:1:72962B91-FA75-4AE6-8D28-B404DC7DAF63", std::nullopt},  // GUIDs are not read
      {u"1:1:x", std::nullopt},
      {u"3:1", std::nullopt},
      {u"Plant.Pump", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<NodeId> node = ParseUaTagKey(c.key);
    // Ends the test on a mismatch, so below a parsed node implies that c.node holds a value and
    // may be dereferenced.
    ASSERT_EQ(node.has_value(), c.node.has_value()) << text::Utf16ToUtf8(c.key);
    if (node) {
      EXPECT_EQ(node->toString(), c.node->toString()) << text::Utf16ToUtf8(c.key);
    }
  }
}

TEST(ParseUaTagKey, StringIdentifiersUseTheAnsiCodePage) {
  text::SetAnsiCodePage(text::CodePage::Windows1251);
  const std::optional<NodeId> node = ParseUaTagKey(u"3:1:Насос");
  // Put back before the assertion, which returns on failure and would otherwise leave Windows-1251
  // set for later tests.
  text::SetAnsiCodePage(text::CodePage::Utf8);
  ASSERT_TRUE(node);
  // One byte per Cyrillic letter, five in all; UTF-8 would give ten.
  EXPECT_EQ(node->text, "\xCD\xE0\xF1\xEE\xF1");
}

}  // namespace
}  // namespace qiro::service
