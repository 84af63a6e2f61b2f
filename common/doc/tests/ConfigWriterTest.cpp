/*
 * Checks the exact bytes the config writer appends to a buffer, and that the reader turns them
 * back into an equivalent tree. A test builds a tree by hand, Write serialises it, and Load or
 * ReadBack parses the bytes into a fresh tree for comparison. The cases cover quoting, escaping,
 * line splitting, indentation, nodes that are left out and the depth limit.
 */
#include "common/doc/ConfigWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/doc/ConfigReader.h"
#include "common/doc/tests/TreeDump.h"

namespace qiro {
namespace {

using testing::DumpChildren;

// Copies the bytes, since the buffer goes when this returns. EXPECT_TRUE is used because gtest's
// ASSERT macros cannot stand in a function that returns a value.
std::string Write(const ConfigNode* doc, uint32_t flags = kConfigWriteUtf8) {
  ByteBuffer out;
  EXPECT_TRUE(WriteConfigTree(doc, out, flags));
  return std::string(out.Content());
}

// Code page 0 leaves the encoding to the reader: marked UTF-8 and bare UTF-16 both come through
// here.
ConfigNodePtr Load(const std::string& bytes) {
  ConfigNodePtr doc = MakeConfigTree();
  EXPECT_EQ(LoadConfigTree(doc.get(), 0, bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  return doc;
}

std::string ReadBack(const std::string& bytes) { return DumpChildren(Load(bytes).get()); }

TEST(ConfigWriter, GoldenLayout) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = doc->AddElement(u"Server");
  ConfigStringSet(server->value, u"alpha");
  server->AddAttributeText(u"Name", u"plain value  ");
  server->AddAttribute(u"Unset");
  server->AddAttributeText(u"Empty", u"");
  // A leading blank or quote forces quoting; the trailing blanks of Name above do not.
  server->AddAttributeText(u"Lead", u" x");
  server->AddAttributeText(u"Quote", u"'q");
  server->AddAttributeText(u"Ctl", u"a\tb\r\n\x01\\'\"");
  ConfigNode* nested = server->AddElement(u"Nested");
  nested->AddAttributeInt(u"Deep", 1);
  // A piece is closed once it holds more than 128 units, so 200 becomes 129 + 71. The rest goes on
  // the next line with its quote under the first one: 8 of indent plus 6 for "Long: " makes 14
  // blanks.
  nested->AddAttributeText(u"Long", std::u16string(200, u'x').c_str());
  // An escape straddling the split point: the piece grows to 132.
  nested->AddAttributeText(u"Esc", (std::u16string(128, u'a') + u"\x01"
                                                                u"bc")
                                       .c_str());
  doc->AddElement(u"Second");
  doc->AddAttributeText(u"Top", u"\u042F");

  const std::string expected =
      "\xEF\xBB\xBF"
      "<Server alpha>\r\n"
      "    Name: plain value  \r\n"
      "    Unset:\r\n"
      "    Empty:\r\n"
      "    Lead: ' x'\r\n"
      "    Quote: '\\'q'\r\n"
      "    Ctl: 'a\\tb\\r\\n\\x01\\\\\\'\"'\r\n"
      "    <Nested>\r\n"
      "        Deep: 1\r\n"
      "        Long: '" +
      std::string(129, 'x') + "'\\\r\n" + std::string(14, ' ') + "'" + std::string(71, 'x') +
      "'\r\n"
      "        Esc: '" +
      std::string(128, 'a') + "\\x01'\\\r\n" + std::string(13, ' ') +
      "'bc'\r\n"
      "    </Nested>\r\n"
      "</Server>\r\n"
      "<Second>\r\n"
      "</Second>\r\n"
      "Top: \xD0\xAF\r\n";
  const std::string written = Write(doc.get());
  EXPECT_EQ(written, expected);
  // Reads back to the same tree (unset and empty alike).
  EXPECT_EQ(testing::Dump(Load(written).get(), true), testing::Dump(doc.get(), true));
}

TEST(ConfigWriter, QuoteAllUsesDoubleQuotes) {
  ConfigNodePtr doc = MakeConfigTree();
  // With this flag the double quotes are escaped and the apostrophe is not; an empty value still
  // gets no quotes.
  doc->AddAttributeText(u"k", u"say \"hi\" it's");
  doc->AddAttributeText(u"e", u"");
  EXPECT_EQ(Write(doc.get(), kConfigWriteUtf8 | kConfigWriteQuoteAll),
            "\xEF\xBB\xBFk: \"say \\\"hi\\\" it's\"\r\ne:\r\n");
  EXPECT_EQ(ReadBack(Write(doc.get(), kConfigWriteUtf8 | kConfigWriteQuoteAll)), "Ak=say \"hi\" it's,Ae~");
}

TEST(ConfigWriter, Utf16WithoutMark) {
  ConfigNodePtr doc = MakeConfigTree();
  doc->AddElement(u"A");
  ByteBuffer out;
  ASSERT_TRUE(out.Append("x", 1));  // appends behind existing content
  ASSERT_TRUE(WriteConfigTree(doc.get(), out, 0));
  // The length is given because the literal holds zeros: 1 byte for x plus 11 UTF-16 units of 2
  // bytes make 23.
  EXPECT_EQ(out.Content(), std::string("x<\0A\0>\0\r\0\n\0<\0/\0A\0>\0\r\0\n\0", 23));
  EXPECT_EQ(ReadBack(std::string(out.Content().substr(1))), "EA~");
}

TEST(ConfigWriter, NeverWritesWhatReadsBackDifferently) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* e = doc->AddElement(u"E");
  ConfigStringSet(e->value, u"a>b\r\nc");
  // The count is needed to get past the zero. Element text is written without '>', CR, LF and NUL,
  // which leaves abcd.
  ConfigStringAppend(e->value, u"\0d", 2);
  // AddAttributeText returns the new node, so "under" is a child of "bad name" and is left out
  // with it.
  e->AddAttributeText(u"bad name", u"1")->AddAttributeText(u"under", u"lost");
  e->AddAttributeText(u"", u"2");
  e->AddAttribute(nullptr);
  e->AddElement(u"/close");
  e->AddElement(u"a:b");
  e->AddAttributeText(u"/ok", u"3");
  e->AddChild();  // plain, unnamed
  // An attribute with children is written as an element block, and so reads back with kind E.
  ConfigNode* attrWithChildren = e->AddAttributeText(u"Group", u"g");
  attrWithChildren->AddAttributeText(u"inner", u"4");

  EXPECT_EQ(Write(doc.get()),
            "\xEF\xBB\xBF<E abcd>\r\n"
            "    /ok: 3\r\n"
            "    <Group g>\r\n"
            "        inner: 4\r\n"
            "    </Group>\r\n"
            "</E>\r\n");
  EXPECT_EQ(ReadBack(Write(doc.get())), "EE=abcd{A/ok=3,EGroup=g{Ainner=4}}");
}

TEST(ConfigWriter, SplitNeverBreaksASurrogatePair) {
  ConfigNodePtr doc = MakeConfigTree();
  // The first emoji starts at unit 129, where a piece would end; the piece takes both halves and
  // closes at 130 units.
  const std::u16string value = std::u16string(128, u'a') + u"\U0001F600\U0001F600";
  doc->AddAttributeText(u"k", value.c_str());
  const std::string written = Write(doc.get());
  EXPECT_EQ(written, "\xEF\xBB\xBFk: '" + std::string(128, 'a') + "\xF0\x9F\x98\x80'\\\r\n   '\xF0\x9F\x98\x80'\r\n");
  EXPECT_EQ(ConfigStringView(Load(written)->firstChild->value), value);
}

TEST(ConfigWriter, StartNodeOtherThanARoot) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* a = doc->AddElement(u"A");
  ConfigStringSet(a->value, u"text");
  a->AddAttributeText(u"k", u"v");
  doc->AddElement(u"Sibling");
  // The start node gives its text and children but no tag of its own, and its sibling is left out.
  EXPECT_EQ(Write(a, 0 | kConfigWriteUtf8), "\xEF\xBB\xBFtextk: v\r\n");
}

// What is written must read back: a tree nested deeper than the reader
// reads is not written at all.
TEST(ConfigWriter, RefusesTreesDeeperThanTheReaderReads) {
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* deepest = doc.get();
  // Elements fill levels 1 to kConfigMaxDepth; the attribute below the last one does not count as
  // a further level.
  for (int i = 0; i < kConfigMaxDepth; ++i) deepest = deepest->AddElement(u"E");
  deepest->AddAttributeInt(u"k", 1);
  const std::string written = Write(doc.get());
  EXPECT_EQ(ReadBack(written), DumpChildren(doc.get()));

  deepest->AddElement(u"TooDeep");
  ByteBuffer out;
  ASSERT_TRUE(out.Append("kept", 4));
  EXPECT_EQ(WriteConfigTree(doc.get(), out, kConfigWriteUtf8), 0);
  EXPECT_EQ(std::string(out.Content()), "kept");
}

}  // namespace
}  // namespace qiro
