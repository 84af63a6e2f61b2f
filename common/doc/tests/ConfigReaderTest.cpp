/*
 * Checks how document text becomes a tree, from the line grammar up to whole byte buffers. The
 * grammar tests list short texts with the dump expected of each and pass them through Read;
 * further tests look at the value parser alone, at string capacities and at the nesting limit. The
 * rest hand over bytes, to check how the encoding is chosen, that a large text read in pieces
 * gives the same tree as one read whole, and which bytes are refused.
 */
#include "common/doc/ConfigReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/doc/tests/TreeDump.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

using testing::Dump;
using testing::DumpChildren;

// Takes UTF-8 so that cases stay readable, though the parser wants UTF-16. The dump leaves out the
// root, and a failed parse is reported without stopping the remaining cases.
std::string Read(std::string_view utf8) {
  ConfigNodePtr doc = MakeConfigTree();
  const std::u16string text = text::Utf8ToUtf16(utf8);
  EXPECT_EQ(ParseConfigText(doc.get(), text.data(), static_cast<int64_t>(text.size())), 1);
  return DumpChildren(doc.get());
}

struct ReadCase {
  const char* what;
  std::string text;
  std::string tree;
};

void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.tree) << c.what;
}

TEST(ConfigReader, LinesElementsAndKeys) {
  // Blanks after a plain value stay, as in 'value  ', but those before the closing bracket of an
  // element go. CR, LF and CR LF each end a line. A slash may start a key, as in /x, yet a/b is no
  // key and its line is skipped. The last case gives its length, 9, because the 0 in it would
  // otherwise cut the std::string short.
  ExpectReads({
      {"nesting", "<A>\r\n  Key: value  \r\n\t<B text here  >\r\n  </B>\r\n</A>\r\nTop: 1",
       "EA~{AKey=value  ,EB=text here},ATop=1"},
      {"line ends", "a: 1\rb: 2\r\nc: 3\n\n\r\rd: 4\n\re: 5", "Aa=1,Ab=2,Ac=3,Ad=4,Ae=5"},
      {"key without colon", "Key value\nKey: value", "AKey=value,AKey=value"},
      {"only one colon skipped", "k:: v\nk : v", "Ak=: v,Ak=: v"},
      {"number sign starts the value", "name#x\nname #x\nname:#x", "Aname=#x,Aname=#x,Aname=#x"},
      {"name and colon", "name:\nname:   \nname", "Aname~,Aname~,Aname~"},
      {"element text", "<A#x>\n</A>\n<B  x y > tail\n</B>\n< C>", "EA=#x,EB=x y,EC~"},
      {"ignored lines", "<A/>\n# comment\n; comment\n<>\n</>\n=x\n'quoted'\n  \n<A/b>\nk=v: 1\na/b: 1", ""},
      {"identifier characters", "/x: 1\n~!@$%^&*()-_.?[]{}: 2\n\u0418\u043C\u044F: 3",
       "A/x=1,A~!@$%^&*()-_.?[]{}=2,AИмя=3"},
      {"NUL ends the text", std::string("a: 1\0b: 2", 9), "Aa=1"},
  });
}

TEST(ConfigReader, ClosingTags) {
  // A closing tag needs just the start of an open element's name, in either case, and closes the
  // elements inside that one too: </al> ends Beta and Alpha, so k lands at document level. A tag
  // longer than the name, such as </Abc> for Ab, closes nothing. The key after each tag shows
  // which level is current.
  ExpectReads({
      {"prefix of the name closes", "<Alpha>\n<Beta>\n</al>\nk: 1", "EAlpha~{EBeta~},Ak=1"},
      {"closing an outer one closes the inner", "<A>\n<B>\n<C>\n</B>\nk: 1\n</A>\nm: 2", "EA~{EB~{EC~},Ak=1},Am=2"},
      {"no match is ignored", "<A>\n</Z>\nk: 1\n</A>", "EA~{Ak=1}"},
      {"longer than the name is no match", "<Ab>\n</Abc>\nk: 1", "EAb~{Ak=1}"},
      {"closing at document level is ignored", "</A>\nk: 1", "Ak=1"},
      {"closing case-insensitive, Cyrillic", "<\u0421\u0435\u0440\u0432\u0435\u0440>\n</\u0441\u0415\u0420>\nk: 1",
       "EСервер~,Ak=1"},
  });
}

TEST(ConfigReader, QuotedValuesAndEscapes) {
  // A hex escape takes at most two digits, so \x01A gives U+0001 and then A; without digits the
  // backslash alone is dropped, as it is before an unknown letter such as q. The expected texts
  // are split after their own hex escapes because C++ would take the following letters as more
  // digits. After a closing quote, blanks count just when more text follows them.
  ExpectReads({
      {"escapes", R"(k: 'a\\b\tc\rd\ne\'f\"g\qh')",
       "Ak=a\\b\tc\rd\ne'f\"g"
       "qh"},
      {"hex escapes", R"(k: '\x41\x4a\x01A\0x42\x7')",
       "Ak=AJ\x01"
       "AB\x07"},
      {"hex escape without digits", R"(k: '\xg\0xg\x')", "Ak=xg0xgx"},
      {"backslash zero without x", R"(k: '\0\0a')", "Ak=00a"},
      {"digits then closing quote", R"(k: '\x4')", "Ak=\x04"},
      {"escape at the text end", "k: '\\x", "Ak=x"},
      {"0x at the text end", "k: '\\0x", "Ak=0x"},
      {"doubled quote", "k: 'it''s'\nm: \"say \"\"hi\"\"\"", "Ak=it's,Am=say \"hi\""},
      {"other quote inside", "k: \"a'b\"", "Ak=a'b"},
      {"text after the closing quote", "k: 'ab'  cd'", "Ak=ab  cd"},
      {"quote after blanks taken literally", "k: 'ab' 'cd'", "Ak=ab 'cd"},
      {"blanks after the closing quote", "k: ' x '   ", "Ak= x "},
      {"unterminated", "k: 'abc  ", "Ak=abc  "},
      {"empty quotes", "k: ''", "Ak="},
      {"plain keeps quotes and backslashes", "k: a\\b 'c'  ", "Ak=a\\b 'c'  "},
  });
}

TEST(ConfigReader, ContinuationLines) {
  // A backslash at the line end, or behind the closing quote, leaves the value open, and a
  // following line that starts with either quote adds to it. Comment and element lines in between
  // do not end this, so def still goes to k after E is opened; a key line or a matched closing tag
  // does.
  ExpectReads({
      {"trailing backslash", "k: 'abc\\\n   'def'\nm: 1", "Ak=abcdef,Am=1"},
      {"backslash after the closing quote", "k: 'abc'  \\ ignored\n'def'", "Ak=abcdef"},
      {"other quote continues", "k: 'a\\\n\"b\\\n'c'", "Ak=abc"},
      {"element line keeps it going", "k: 'abc\\\n<E>\n'def'", "Ak=abcdef,EE~"},
      {"closing tag forgets it", "<E>\nk: 'abc\\\n</E>\n'def'\nm: 1", "EE~{Ak=abc},Am=1"},
      {"key line ends it", "k: 'a\\\nm: 1\n'b'", "Ak=a,Am=1"},
      {"comment line keeps it going", "k: 'a\\\n# note\n'b'", "Ak=ab"},
      {"backslash at the text end", "k: 'abc\\", "Ak=abc"},
      {"complete value ignores quoted lines", "k: 'a'\n'b'", "Ak=a"},
  });
}

TEST(ParseConfigValue, ReportsStopAndContinuation) {
  struct Case {
    std::u16string line;
    std::u16string value;
    size_t stop;
    char16_t continuation;
  };
  // The number is the offset at which parsing stopped, here the line's length in each case, even
  // when text after a backslash is skipped. The last item is the quote that began an unfinished
  // value, or 0 for a complete one.
  const Case cases[] = {
      {u"  plain ", u"plain ", 8, 0}, {u"'q'  ", u"q", 5, 0}, {u"'q\\", u"q", 3, u'\''},
      {u"\"q\" \\ x", u"q", 7, u'"'}, {u"", u"", 0, 0},
  };
  for (const auto& c : cases) {
    ConfigString target = nullptr;
    const char16_t* stop = nullptr;
    // Neither 0 nor a quote, so a call that left it unwritten would fail the comparison.
    char16_t continuation = 9;
    ParseConfigValue(c.line.data(), c.line.data() + c.line.size(), target, &stop, &continuation);
    EXPECT_EQ(ConfigStringView(target), c.value);
    EXPECT_EQ(static_cast<size_t>(stop - c.line.data()), c.stop);
    EXPECT_EQ(continuation, c.continuation);
    ConfigStringFree(target);
  }
}

// Every string the reader makes holds its text and terminator, no more.
TEST(ConfigReader, StringsAreSizedToTheirText) {
  ConfigNodePtr doc = MakeConfigTree();
  // The values take different routes to their final length: plain text, an escape that shrinks,
  // two joined lines, a continuation cut off by a closing tag, empty quotes and no value at all.
  const std::u16string text =
      u"<Server Plant one>\nUrl: opc.tcp://host:4840\nq: 'a\\x41\\\n'b'\nc: 'unfinished\\\n"
      u"</Server>\nempty: ''\nbare:";
  ASSERT_EQ(ParseConfigText(doc.get(), text.data(), static_cast<int64_t>(text.size())), 1);
  EXPECT_EQ(DumpChildren(doc.get()), "EServer=Plant one{AUrl=opc.tcp://host:4840,Aq=aAb,Ac=unfinished},Aempty=,Abare~");
  std::vector<ConfigString> strings;
  // Visits a node, then its children, then its siblings. Climbing a single level is enough because
  // this text nests one deep.
  for (const ConfigNode* n = doc->firstChild; n;) {
    strings.push_back(n->name);
    if (n->value) strings.push_back(n->value);
    if (n->firstChild)
      n = n->firstChild;
    else if (n->nextSibling)
      n = n->nextSibling;
    else
      n = n->parent == doc.get() ? nullptr : n->parent->nextSibling;
  }
  // Six names and five values: bare has none, while the empty quotes give a string of length 0.
  ASSERT_EQ(strings.size(), 11u);
  for (ConfigString s : strings)
    EXPECT_EQ(ConfigStringCapacity(s), ConfigStringLength(s) + 5) << text::Utf16ToUtf8(ConfigStringView(s));

  // Appending to such a string grows it by the usual rule.
  ConfigString url = doc->firstChild->firstChild->value;
  // The address has 19 characters, so the new length is 21 and the capacity (21 + 260) / 16 * 16 =
  // 272.
  const int32_t length = ConfigStringLength(url) + 2;
  ASSERT_EQ(ConfigStringAppend(url, u"/x", 2), length);
  EXPECT_EQ(ConfigStringCapacity(url), (length + 260) / 16 * 16);
  // Growing may have moved the string, so the node must get the new pointer before the tree is
  // released.
  doc->firstChild->firstChild->value = url;
}

// Opens E0, E1 and so on without closing them, so inside lands in the innermost element.
std::string Nested(int depth, const std::string& inside) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<E" + std::to_string(i) + ">\n";
  return text + inside;
}

TEST(ConfigReader, NestingIsBoundedAndRefusedWhole) {
  ConfigNodePtr doc = MakeConfigTree();
  const std::string deepest = Nested(kConfigMaxDepth, "k: 1\n");
  ASSERT_EQ(LoadConfigTree(doc.get(), kConfigUtf8, deepest.data(), uint32_t(deepest.size())), 1);
  int depth = 0;
  const ConfigNode* n = doc.get();
  // Stops at the innermost element, whose first child is the key, so depth counts elements alone.
  for (; n->firstChild && n->firstChild->kind == kConfigElement; n = n->firstChild) ++depth;
  EXPECT_EQ(depth, kConfigMaxDepth);
  EXPECT_EQ(Dump(n->firstChild), "Ak=1");

  // One level more: nothing of the text is kept, also what came before.
  const std::string tooDeep = "first: 1\n" + Nested(kConfigMaxDepth + 1, "k: 1\n");
  EXPECT_EQ(LoadConfigTree(doc.get(), kConfigUtf8, tooDeep.data(), uint32_t(tooDeep.size())), 0);
  // The tree of the load before is gone as well: a refused text leaves an empty document, not the
  // old one.
  EXPECT_EQ(doc->firstChild, nullptr);

  // Closing tags bring the depth back, matched or not.
  std::string closed;
  // E0 is the start of no other name here, so the first tag closes all the levels at once. The
  // second finds nothing open and must leave the depth at 0. Were the depth not brought back, the
  // second round would pass the limit.
  for (int i = 0; i < 3; ++i) closed += Nested(kConfigMaxDepth, "</E0>\n</nothing>\n");
  EXPECT_EQ(LoadConfigTree(doc.get(), kConfigUtf8, closed.data(), uint32_t(closed.size())), 1);
  EXPECT_EQ(DumpChildren(doc.get()).substr(0, 12), "EE0~{EE1~{EE");
  int tops = 0;
  for (const ConfigNode* c = doc->firstChild; c; c = c->nextSibling) ++tops;
  EXPECT_EQ(tops, 3);
}

TEST(LoadConfigTree, DetectsTheEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t codePage;
    text::CodePage ansi;
    std::string tree;
  };
  // The length is given because half of these bytes are 0; U+042F is stored low byte first, as 2F
  // 04.
  const std::string utf16 = std::string("k\0:\0 \0\x2F\x04", 8);  // "k: Я"
  // With code page 0 a mark decides first, so the UTF-8 mark wins over the Windows-1251 setting;
  // without one, a 0 as second byte suggests UTF-16LE, and otherwise the ANSI setting applies. The
  // byte DF is the same letter in Windows-1251 as D0 AF in UTF-8. An odd last byte of UTF-16 is
  // dropped here, whereas LoadConfigDocument refuses it.
  const Case cases[] = {
      {"UTF-16LE mark", "\xFF\xFE" + utf16, 0, text::CodePage::Utf8, "Ak=Я"},
      {"UTF-16LE mark, odd count", std::string("\xFF\xFEk\0:", 5), 0, text::CodePage::Utf8, "Ak~"},
      {"UTF-8 mark", "\xEF\xBB\xBFk: \xD0\xAF", 0, text::CodePage::Windows1251, "Ak=Я"},
      {"UTF-16LE sniffed from '<'", std::string("<\0A\0", 4), 0, text::CodePage::Utf8, "EA~"},
      {"UTF-16LE sniffed from a letter", utf16, 0, text::CodePage::Utf8, "Ak=Я"},
      {"sniffed, odd count", std::string("<\0A\0B", 5), 0, text::CodePage::Utf8, "EA~"},
      {"too short to sniff", std::string("<\0A", 3), 0, text::CodePage::Utf8, ""},
      {"ANSI as UTF-8", "k: \xD0\xAF", 0, text::CodePage::Utf8, "Ak=Я"},
      {"ANSI as Windows-1251", "k: \xDF", 0, text::CodePage::Windows1251, "Ak=Я"},
      {"empty", "", 0, text::CodePage::Utf8, ""},
      {"explicit UTF-16LE", utf16, 0xFFFE, text::CodePage::Utf8, "Ak=Я"},
      {"explicit UTF-16LE skips a mark", "\xFF\xFE" + utf16, 0xFFFE, text::CodePage::Utf8, "Ak=Я"},
      {"explicit UTF-8", "k: \xD0\xAF\xFF", 65001, text::CodePage::Windows1251, "Ak=Я\uFFFD"},
      {"explicit UTF-8 skips a mark", "\xEF\xBB\xBFk: 1", 65001, text::CodePage::Utf8, "Ak=1"},
  };
  for (const auto& c : cases) {
    text::SetAnsiCodePage(c.ansi);
    ConfigNodePtr doc = MakeConfigTree();
    // Must be gone afterwards in each case, also for the empty text.
    doc->AddElement(u"Old");
    EXPECT_EQ(LoadConfigTree(doc.get(), c.codePage, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 1)
        << c.what;
    EXPECT_EQ(DumpChildren(doc.get()), c.tree) << c.what;
  }
  // The setting outlives this test, and the next one has a case that reads unmarked bytes as
  // UTF-8.
  text::SetAnsiCodePage(text::CodePage::Utf8);
}

// A large text is read in pieces cut behind line feeds: it reads as the same
// text read whole, in every encoding, with values continued across a cut,
// every kind of line end and a 0 that ends the text far into it.
TEST(LoadConfigTree, ALargeTextReadsAsWhole) {
  std::string utf8 = "\xEF\xBB\xBF";
  for (int i = 0; i < 12000; ++i) {
    const std::string n = std::to_string(i);
    // Each round has values continued over a line end, so a cut behind a line feed can fall
    // between the two halves of one. It mixes CR LF, LF and CR, and closes the element by the
    // first letter of its name.
    utf8 += "<Тег " + n + ">\r\n  Имя: 'знач\\\n  'ение " + n + "'\r  Key: \"a\\tb\" \\\r\n  \"c\"\n</Т>\n";
  }
  const std::u16string whole = text::Utf8ToUtf16(utf8.substr(3));
  ConfigNodePtr expected = MakeConfigTree();
  // The reference tree comes from one call over the whole text, without the mark, which the parser
  // is not given.
  ASSERT_EQ(ParseConfigText(expected.get(), whole.data(), static_cast<int64_t>(whole.size())), 1);
  const std::string tree = DumpChildren(expected.get());
  ASSERT_GT(utf8.size(), 3u * 256 * 1024);  // several pieces

  std::string utf16 = "\xFF\xFE";
  // Low byte first, as UTF-16LE wants.
  for (char16_t c : whole) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  struct Case {
    const char* what;
    std::string bytes;
    int32_t codePage;
  };
  const Case cases[] = {
      {"UTF-8 mark", utf8, 0},     {"explicit UTF-8", utf8, 65001},      {"ANSI as UTF-8", utf8.substr(3), 0},
      {"UTF-16LE mark", utf16, 0}, {"explicit UTF-16LE", utf16, 0xFFFE},
  };
  for (const auto& c : cases) {
    ConfigNodePtr doc = MakeConfigTree();
    ASSERT_EQ(LoadConfigTree(doc.get(), c.codePage, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 1)
        << c.what;
    EXPECT_EQ(DumpChildren(doc.get()), tree) << c.what;
  }

  // A 0 ends the text, also in a later piece.
  std::string cut = utf8;
  const size_t at = cut.find("<Тег 9000>");
  // Overwrites the opening bracket, a single byte in UTF-8, so the text ends right before element
  // 9000 and elements 0 to 8999 remain.
  cut[at] = '\0';
  ConfigNodePtr doc = MakeConfigTree();
  ASSERT_EQ(LoadConfigTree(doc.get(), 0, cut.data(), static_cast<uint32_t>(cut.size())), 1);
  EXPECT_EQ(DumpChildren(doc.get()), tree.substr(0, tree.find(",EТег=9000")));
}

TEST(LoadConfigTree, UnsupportedCodePageLeavesTheDocument) {
  ConfigNodePtr doc = MakeConfigTree();
  doc->AddElement(u"Old");
  const std::string bytes = "k: 1";
  // 1200 is refused although Windows uses it for UTF-16LE; this reader's number for that is
  // 0xFFFE. Windows-1251 is likewise available as the ANSI setting but not as an explicit choice.
  for (int32_t cp : {1251, 1252, 1200, -1})
    EXPECT_EQ(LoadConfigTree(doc.get(), cp, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  EXPECT_EQ(DumpChildren(doc.get()), "EOld~");
  // C3 starts a two-byte sequence that the given length cuts off, so it becomes U+FFFD.
  EXPECT_EQ(Utf8ToWString("\xD0\xAF\xC3", 3), u"\u042F\uFFFD");
}

// A document file's bytes are read only when they are a whole text (0s
// after it are its stored terminator); else the fault, and the document is
// left empty.
TEST(LoadConfigDocument, RefusesBytesThatAreNoWholeText) {
  const std::string utf16("\xFF\xFE<\0A\0>\0", 8);
  // 0s at the very end are taken off before the length is judged: 8 bytes and three 0s pass, while
  // 8 bytes and a B are odd and refused. A 0 with anything behind it, even a line feed, makes the
  // bytes no text.
  const struct {
    const char* what;
    std::string bytes;
    ConfigBytesFault fault;
    const char16_t* text;
    std::string tree;
  } cases[] = {
      {"UTF-8", "<A>\nk: 1", ConfigBytesFault::None, u"", "EA~{Ak=1}"},
      {"UTF-16", utf16, ConfigBytesFault::None, u"", "EA~"},
      {"only a mark", "\xEF\xBB\xBF", ConfigBytesFault::None, u"", ""},
      {"empty", "", ConfigBytesFault::Empty, u"empty", ""},
      {"a 0 byte", std::string("<A>\0<B>", 7), ConfigBytesFault::NotText, u"not text", ""},
      {"a 0 unit", utf16 + std::string("\0\0<\0", 4), ConfigBytesFault::NotText, u"not text", ""},
      {"0s, then text", std::string("<A>\0\0\0\n", 7), ConfigBytesFault::NotText, u"not text", ""},
      // A writer that stores the terminator: the text before it is read.
      {"UTF-8 and its terminator", std::string("<A>\nk: 1\0", 9), ConfigBytesFault::None, u"", "EA~{Ak=1}"},
      {"UTF-8 and 0s", std::string("\xEF\xBB\xBF<A>\0\0\0", 9), ConfigBytesFault::None, u"", "EA~"},
      {"UTF-16 and its terminator", utf16 + std::string("\0\0", 2), ConfigBytesFault::None, u"", "EA~"},
      {"UTF-16 and 0s of an odd count", utf16 + std::string("\0\0\0", 3), ConfigBytesFault::None, u"", "EA~"},
      {"a mark and a terminator", std::string("\xEF\xBB\xBF\0", 4), ConfigBytesFault::None, u"", ""},
      {"only 0s", std::string("\0\0", 2), ConfigBytesFault::Empty, u"empty", ""},
      {"UTF-16, odd length", utf16 + "B", ConfigBytesFault::OddUtf16, u"UTF-16 text of an odd number of bytes", ""},
      {"sniffed UTF-16, odd length", utf16.substr(2) + "B", ConfigBytesFault::OddUtf16,
       u"UTF-16 text of an odd number of bytes", ""},
      {"too deep", Nested(kConfigMaxDepth + 1, ""), ConfigBytesFault::TooDeep, u"elements nested deeper than 256", ""},
  };
  for (const auto& c : cases) {
    ConfigNodePtr doc = MakeConfigTree();
    // Present before each load, so the empty dumps of the refused cases show that a fault clears
    // the old content too.
    doc->AddElement(u"Old");
    EXPECT_EQ(LoadConfigDocument(doc.get(), c.bytes.data(), uint32_t(c.bytes.size())), c.fault) << c.what;
    EXPECT_EQ(ConfigBytesFaultText(c.fault), c.text) << c.what;
    EXPECT_EQ(DumpChildren(doc.get()), c.tree) << c.what;
  }
}

}  // namespace
}  // namespace qiro
