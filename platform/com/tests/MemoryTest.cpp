/*
 * Exercises the runtime's three kinds of counted memory: task memory blocks, BSTR strings and
 * reference-counted objects. The tests allocate, resize, copy or query, then check both the result
 * and, in several places, the totals from GetLiveCounts(). Those totals are shared state, so a
 * block or reference left over by a test shows up as a wrong count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::ComPtr;
using qiro::com::GetLiveCounts;
using qiro::com::testing::LiveCountTest;

class MemoryTest : public LiveCountTest {};

TEST_F(MemoryTest, TaskMemoryIsCounted) {
  auto before = GetLiveCounts().taskMemBlocks;
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetLiveCounts().taskMemBlocks, before + 1);
  p = CoTaskMemRealloc(p, 4096);
  ASSERT_NE(p, nullptr);
  // Resizing replaces the block instead of adding one, so the total stays at before + 1 even if
  // the address changes.
  EXPECT_EQ(GetLiveCounts().taskMemBlocks, before + 1);
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
  EXPECT_EQ(GetLiveCounts().taskMemBlocks, before);
  CoTaskMemFree(nullptr);
}

TEST_F(MemoryTest, BstrLayoutIsLengthPrefixTextAndNul) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  uint32_t prefix;
  // The byte length sits in the four bytes just before the text: 3 units of 2 bytes give 6. The
  // terminator is not included.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[1], 0);  // embedded NUL kept
  EXPECT_EQ(s[3], 0);  // terminator
  EXPECT_EQ(GetLiveCounts().bstrs, 1);
  SysFreeString(s);

  BSTR zeroed = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(zeroed[0], 0);
  EXPECT_EQ(SysStringLen(zeroed), 2u);
  SysFreeString(zeroed);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(MemoryTest, BstrCopySurvivesItsSource) {
  qiro::com::Bstr copy;
  {
    qiro::com::Bstr source(u"Пример");
    copy = source;
  }
  EXPECT_EQ(copy.View(), u"Пример");
  BSTR re = SysAllocString(u"x");
  // Takes the address of re because the string may move; afterwards only the updated pointer may
  // be freed.
  EXPECT_TRUE(SysReAllocString(&re, u"longer text"));
  EXPECT_EQ(qiro::com::BstrView(re), u"longer text");
  SysFreeString(re);
}

struct ITestA : IUnknown {
  static constexpr IID kIid{0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  using Base = IUnknown;
  virtual int A() = 0;
};
struct ITestA2 : ITestA {
  static constexpr IID kIid{0x11111112, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  using Base = ITestA;
  virtual int A2() = 0;
};
struct ITestB : IUnknown {
  static constexpr IID kIid{0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  using Base = IUnknown;
  virtual int B() = 0;
};

class Both : public qiro::com::ComObject<ITestA2, ITestB> {
 public:
  int A() override { return 1; }
  int A2() override { return 2; }
  int B() override { return 3; }
};

TEST_F(MemoryTest, ObjectsAnswerTheirInterfacesAndDieOnLastRelease) {
  auto objectsBefore = GetLiveCounts().objects;
  {
    // The inner scope makes all the smart pointers release before the final count is read.
    ComPtr<ITestA2> a2 = qiro::com::Make<Both>();
    EXPECT_EQ(GetLiveCounts().objects, objectsBefore + 1);
    ComPtr<ITestB> b = a2.As<ITestB>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->B(), 3);
    ComPtr<ITestA> a = b.As<ITestA>();  // a parent of a listed interface
    ASSERT_TRUE(a);
    EXPECT_EQ(a->A(), 1);

    ComPtr<IUnknown> u1 = a.As<IUnknown>(), u2 = b.As<IUnknown>();
    // Both inherits IUnknown twice, once through each listed interface, so a query must settle on
    // one of the two for this comparison to hold.
    EXPECT_EQ(u1.Get(), u2.Get());  // one identity

    ComPtr<IStream> none;
    EXPECT_EQ(a2.As(&none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(a2->QueryInterface(ITestB::kIid, nullptr), E_POINTER);
  }
  EXPECT_EQ(GetLiveCounts().objects, objectsBefore);
}

}  // namespace
