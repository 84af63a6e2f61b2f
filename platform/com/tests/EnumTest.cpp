/*
 * Checks the string and GUID enumerators: each keeps a position that Next and Skip advance and
 * Reset returns to the start, and strings are handed out as copies the caller frees.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::ComPtr;
using qiro::com::testing::LiveCountTest;

class EnumTest : public LiveCountTest {};

TEST_F(EnumTest, StringsAreHandedOutAsTaskMemory) {
  ComPtr<IEnumString> e = qiro::com::MakeStringEnum({u"Random.Int1", u"Random.Real8", u"Bucket.Тест"});
  LPOLESTR items[4] = {};
  ULONG fetched = 0;
  ASSERT_EQ(e->Next(2, items, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(std::u16string(items[0]), u"Random.Int1");
  EXPECT_EQ(std::u16string(items[1]), u"Random.Real8");
  for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(items[i]);

  ComPtr<IEnumString> clone;
  ASSERT_EQ(e->Clone(clone.ReleaseAndGetAddressOf()), S_OK);  // keeps the position
  // Asks for four with one left: S_FALSE marks the short batch, and only items[0] is new, so only
  // it is freed.
  ASSERT_EQ(e->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(std::u16string(items[0]), u"Bucket.Тест");
  CoTaskMemFree(items[0]);
  EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);  // exhausted

  // Still at the third string, since the clone's position moves apart from the original's.
  ASSERT_EQ(clone->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(std::u16string(items[0]), u"Bucket.Тест");
  CoTaskMemFree(items[0]);
  EXPECT_EQ(clone->Next(2, items, nullptr), E_POINTER);  // more than one needs a count
}

TEST_F(EnumTest, GuidsSkipAndReset) {
  GUID a{1, 0, 0, {}}, b{2, 0, 0, {}}, c{3, 0, 0, {}};
  ComPtr<IEnumGUID> e = qiro::com::MakeGuidEnum({a, b, c});
  EXPECT_EQ(e->Skip(2), S_OK);
  GUID got;
  ULONG fetched;
  ASSERT_EQ(e->Next(1, &got, &fetched), S_OK);
  EXPECT_EQ(got, c);
  // Nothing is left after c, so the skip falls short.
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(1, &got, &fetched), S_OK);
  EXPECT_EQ(got, a);
}

}  // namespace
