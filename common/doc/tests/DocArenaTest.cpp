// Documents the reader makes live in slabs: a slab goes only when the last of
// its nodes and strings goes, wherever they were moved and whichever thread
// releases them; strings changed later leave their slab for the C heap.
#include "common/doc/DocArena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "common/doc/ConfigReader.h"
#include "common/doc/tests/TreeDump.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

using testing::Dump;

// A document of `records` elements with two attributes each (about 150
// bytes of slab per record).
ConfigNodePtr ReadRecords(int records) {
  std::string text;
  for (int i = 0; i < records; ++i)
    text += "<Rec " + std::to_string(i) + ">\n  Name: record " + std::to_string(i) + "\n  Flag: 1\n</Rec>\n";
  ConfigNodePtr doc = MakeConfigTree();
  const std::u16string units = text::Utf8ToUtf16(text);
  EXPECT_EQ(ParseConfigText(doc.get(), units.data(), static_cast<int64_t>(units.size())), 1);
  return doc;
}

TEST(DocArena, SlabsGoWithTheirLastPieceWhereverItWent) {
  const int64_t before = docarena::LiveSlabs();
  ConfigNodePtr doc = ReadRecords(30000);
  const int64_t used = docarena::LiveSlabs() - before;
  ASSERT_GE(used, 3);  // the case needs several slabs

  // One record taken out of the document and one moved into another.
  ConfigNode* kept = doc->firstChild->nextSibling;
  ASSERT_TRUE(doc->RemoveChild(kept));
  ConfigNodePtr other = MakeConfigTree();
  ASSERT_TRUE(other->AppendChild(doc->lastChild));

  doc.reset();
  EXPECT_EQ(docarena::LiveSlabs() - before, 2) << "the first and the last slab hold the two records";
  EXPECT_EQ(Dump(kept), "ERec=1{AName=record 1,AFlag=1}");
  EXPECT_EQ(Dump(other.get()), "P~{ERec=29999{AName=record 29999,AFlag=1}}");

  // A string of the taken record outlives its node, and its slab with it.
  ConfigString name = kept->firstChild->value;
  kept->firstChild->value = nullptr;
  kept->Release();
  other.reset();
  EXPECT_EQ(docarena::LiveSlabs() - before, 1);
  EXPECT_EQ(text::Utf16ToUtf8(ConfigStringView(name)), "record 1");
  ConfigStringFree(name);
  EXPECT_EQ(docarena::LiveSlabs(), before);
}

TEST(DocArena, ReleasedOnAnotherThread) {
  const int64_t before = docarena::LiveSlabs();
  ConfigNodePtr doc = ReadRecords(20000);
  ASSERT_GT(docarena::LiveSlabs(), before);
  std::thread([d = doc.release()] { d->Release(); }).join();
  EXPECT_EQ(docarena::LiveSlabs(), before);
}

TEST(DocArena, ChangedStringsLeaveTheirSlab) {
  const int64_t before = docarena::LiveSlabs();
  ConfigNodePtr doc = ReadRecords(2);
  ConfigNode* rec = doc->firstChild;
  ConfigNode* name = rec->FindChild(kFindAttributes, u"Name");
  ASSERT_NE(name, nullptr);

  // Appended from itself: the text is copied out before the piece goes.
  const int32_t length = ConfigStringLength(name->value);
  ASSERT_EQ(ConfigStringAppend(name->value, name->value, length), 2 * length);
  EXPECT_EQ(text::Utf16ToUtf8(ConfigStringView(name->value)), "record 0record 0");
  EXPECT_EQ(ConfigStringCapacity(name->value), (2 * length + 260) / 16 * 16);

  // Replaced, cleared, removed and appended to.
  rec->SetAttribute(u"Flag", u"0");
  ConfigStringAppend(rec->name, u"ord", -1);
  rec->nextSibling->ClearAttributeValue(u"Name");
  rec->nextSibling->RemoveAttribute(u"Flag");
  EXPECT_EQ(Dump(doc.get()), "P~{ERecord=0{AName=record 0record 0,AFlag=0},ERec=1{AName~}}");

  doc.reset();
  EXPECT_EQ(docarena::LiveSlabs(), before);
}

TEST(DocArena, LargeValuesComeFromTheHeap) {
  const std::u16string big(docarena::kMaxPieceBytes, u'x');  // twice the piece limit in bytes
  const std::u16string text = u"Big: " + big + u"\nSmall: y\n";
  ConfigNodePtr doc = MakeConfigTree();
  ASSERT_EQ(ParseConfigText(doc.get(), text.data(), static_cast<int64_t>(text.size())), 1);
  EXPECT_EQ(ConfigStringView(doc->firstChild->value), big);
  EXPECT_EQ(ConfigStringCapacity(doc->firstChild->value), static_cast<int32_t>(big.size()) + 5);
  EXPECT_EQ(ConfigStringView(doc->lastChild->value), u"y");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees a released piece as gone although its slab stays mapped.
TEST(DocArenaDeathTest, AReleasedPieceIsPoisoned) {
  ConfigNodePtr doc = ReadRecords(2);
  ConfigNode* rec = doc->firstChild;
  ConfigNode* gone = rec->lastChild;
  ASSERT_TRUE(rec->RemoveAttribute(u"Flag"));
  EXPECT_DEATH(std::printf("%u\n", static_cast<unsigned>(gone->kind)), "use-after-poison");
}
#endif

}  // namespace
}  // namespace qiro
