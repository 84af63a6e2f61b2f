// Random documents with hard values are written and read back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/doc/ConfigReader.h"
#include "common/doc/ConfigWriter.h"
#include "common/doc/tests/TreeDump.h"

namespace qiro {
namespace {

// Builds a random tree from a seed, with names and element texts chosen so that the writer keeps
// them as they are; a difference after reading then counts as an error. A seed repeats its tree
// only with the same compiler and standard library, since the distribution's algorithm and the
// order in which call arguments draw are theirs to choose.
class RandomDocument {
 public:
  explicit RandomDocument(unsigned seed) : rng_(seed) {}

  ConfigNodePtr Make() {
    ConfigNodePtr doc = MakeConfigTree();
    Fill(doc.get(), 0);
    return doc;
  }

 private:
  // Answers 0 to n - 1; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void Fill(ConfigNode* parent, int depth) {
    const int children = Pick(depth == 0 ? 6 : 5);
    for (int i = 0; i < children; ++i) {
      // Elements are added at depths 0 to 3 only, so they nest at most four deep and the recursion
      // ends.
      if (depth < 4 && Pick(3) == 0) {
        ConfigNode* e = parent->AddElement(Name(false).c_str());
        if (Pick(2)) ConfigStringSet(e->value, ElementText().c_str());
        Fill(e, depth + 1);
      } else {
        parent->AddAttributeText(Name(true).c_str(), Value().c_str());
      }
    }
  }

  std::u16string Name(bool attribute) {
    static const std::u16string kChars = u"abcXYZ019_-.~!@$%^&*()?[]{}\u0410\u0416\u044F\u0451\u00E9\u03A9";
    std::u16string name;
    // A leading '/' is for attributes alone: the writer leaves out an element named that way.
    if (attribute && Pick(8) == 0) name += u'/';
    for (int n = 1 + Pick(10); n > 0; --n) name += kChars[Pick(static_cast<int>(kChars.size()))];
    return name;
  }

  std::u16string ElementText() {
    // '>' and line breaks are missing here because the writer drops them from element text.
    static const std::u16string kChars = u"abc 019'\"\\#<:;=/\t\x01\u0416\u044F";
    std::u16string text = u"t";
    for (int n = Pick(20); n > 0; --n) text += kChars[Pick(static_cast<int>(kChars.size()))];
    return text + u"e";  // no blank at either end: the reader trims those
  }

  std::u16string Value() {
    // Several lengths sit around the split point of 128 units. Pick(12) below must match the
    // number of entries.
    static const int kLengths[] = {0, 1, 2, 5, 127, 128, 129, 130, 131, 200, 257, 2000};
    const int length = Pick(3) ? kLengths[Pick(12)] : Pick(300);
    std::u16string v;
    if (length > 0 && Pick(6) == 0) v += u' ';  // a leading blank
    while (static_cast<int>(v.size()) < length) {
      const int kind = Pick(10);
      // A pair takes two units; with one left, kind 0 ends up in the printable ASCII branch, so
      // the loop never overshoots the length.
      if (kind == 0 && static_cast<int>(v.size()) + 2 <= length) {
        v += u"\U0001F600";
      } else if (kind == 1) {
        v += static_cast<char16_t>(Pick(0x20));  // control characters, 0 included
      } else if (kind == 2) {
        v += u"'\"\\ \t#<>:"[Pick(9)];
      } else if (kind == 3) {
        v += static_cast<char16_t>(0x0410 + Pick(64));  // Cyrillic
      } else {
        v += static_cast<char16_t>(0x20 + Pick(0x5F));  // printable ASCII
      }
    }
    if (Pick(6) == 0) v += u"  ";  // trailing blanks
    return v;
  }

  std::mt19937 rng_;
};

TEST(RoundTrip, RandomDocumentsReadBackUnchanged) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    ConfigNodePtr doc = RandomDocument(seed).Make();
    for (uint32_t flags : {uint32_t{kConfigWriteUtf8}, uint32_t{kConfigWriteUtf8 | kConfigWriteQuoteAll}, 0u}) {
      ByteBuffer out;
      ASSERT_TRUE(WriteConfigTree(doc.get(), out, flags));
      ConfigNodePtr back = MakeConfigTree();
      // UTF-16 without a mark is recognised only by its first characters.
      const int32_t codePage = (flags & kConfigWriteUtf8) ? kConfigDetectEncoding : kConfigUtf16Le;
      ASSERT_EQ(LoadConfigTree(back.get(), codePage, out.data, static_cast<uint32_t>(out.ContentSize())), 1);
      // Unset and empty values are written alike, so both dumps must print them alike.
      ASSERT_EQ(testing::Dump(back.get(), true), testing::Dump(doc.get(), true))
          << "seed " << seed << " flags " << flags << "\n"
          << out.Content();
    }
  }
}

}  // namespace
}  // namespace qiro
