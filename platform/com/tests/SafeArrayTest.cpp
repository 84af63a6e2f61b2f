/*
 * Checks SAFEARRAY creation, bounds, element access, copying and locking. Arrays are built by
 * SafeArrayCreateVector or SafeArrayCreate, filled and read by index, then destroyed by the test
 * that made them. Elements go in and come out as copies, so the caller still frees its own strings
 * and variants. Indexes are counted from each dimension's lower bound, not from zero.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::AllocBstr;
using qiro::com::BstrView;
using qiro::com::GetLiveCounts;
using qiro::com::testing::LiveCountTest;

class SafeArrayTest : public LiveCountTest {};

TEST_F(SafeArrayTest, VectorOfVariantsBoundsAndElements) {
  // Lower bound 0 with 3 elements gives the valid indexes 0 to 2, which is why 3 and -1 are
  // refused below.
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLiveCounts().safeArrays, 1);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  LONG lb, ub;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 2);
  // Dimensions are numbered from 1, so 2 is out of range for a vector.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);

  qiro::com::Variant text = qiro::com::Variant::String(u"x");
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(a, &i, text.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(a, &i, text.Get()), S_OK);  // replaces, frees the old copy
  i = 3;
  EXPECT_EQ(SafeArrayPutElement(a, &i, text.Get()), DISP_E_BADINDEX);
  i = -1;
  EXPECT_EQ(SafeArrayPutElement(a, &i, text.Get()), DISP_E_BADINDEX);

  VARIANT got;
  VariantInit(&got);
  i = 1;
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), S_OK);
  EXPECT_EQ(BstrView(got.bstrVal), u"x");
  // The element read is a separate copy that owns its text; it must be cleared before got is used
  // again.
  VariantClear(&got);
  i = 0;
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), S_OK);
  EXPECT_EQ(got.vt, VT_EMPTY);  // elements start empty
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST_F(SafeArrayTest, CopySurvivesSourceAndLockBlocksDestroy) {
  // Two elements starting at 5, so the valid indexes are 5 and 6, and index 5 is slot 0 of the raw
  // data.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 5, 2);
  BSTR s = AllocBstr(u"five");
  LONG i = 5;
  ASSERT_EQ(SafeArrayPutElement(a, &i, s), S_OK);
  SysFreeString(s);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(BstrView(static_cast<BSTR*>(data)[0]), u"five");
  // The array stays locked between AccessData and UnaccessData. The refused destroy leaves it
  // intact, so it can be unlocked and then destroyed.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  ASSERT_EQ(SafeArrayDestroy(a), S_OK);

  LONG lb;
  ASSERT_EQ(SafeArrayGetLBound(copy, 1, &lb), S_OK);
  EXPECT_EQ(lb, 5);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);
  EXPECT_EQ(BstrView(got), u"five");
  SysFreeString(got);
  SafeArrayDestroy(copy);
}

TEST_F(SafeArrayTest, TwoDimensionsStoreBoundsRightToLeft) {
  // Each pair is element count first, then lower bound: {3, 10} covers 10, 11 and 12.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};  // [1..2][10..12]
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  LONG lb;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  EXPECT_EQ(lb, 1);
  ASSERT_EQ(SafeArrayGetLBound(a, 2, &lb), S_OK);
  EXPECT_EQ(lb, 10);
  // The descriptor keeps the bounds in reverse, so entry 0 holds the rightmost dimension, the one
  // passed last to SafeArrayCreate.
  EXPECT_EQ(a->rgsabound[0].lLbound, 10);
  // indices[0] is the rightmost dimension.
  for (LONG left = 1; left <= 2; ++left)
    for (LONG right = 10; right <= 12; ++right) {
      LONG idx[2] = {right, left};
      LONG value = left * 100 + right;
      ASSERT_EQ(SafeArrayPutElement(a, idx, &value), S_OK);
    }
  LONG idx[2] = {12, 2}, value = 0;
  ASSERT_EQ(SafeArrayGetElement(a, idx, &value), S_OK);
  // Written when left was 2 and right was 12: 2 * 100 + 12 = 212. Distinct values per cell would
  // expose swapped indexes.
  EXPECT_EQ(value, 212);
  SafeArrayDestroy(a);
}

TEST_F(SafeArrayTest, RefusesUnknownElementTypes) {
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VARTYPE(99), 0, 1), nullptr);
  SAFEARRAY* empty = SafeArrayCreateVector(VT_R8, 0, 0);
  ASSERT_NE(empty, nullptr);
  LONG ub;
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &ub), S_OK);
  // An empty array is valid; its upper bound is lower bound + count - 1 = 0 + 0 - 1.
  EXPECT_EQ(ub, -1);
  SafeArrayDestroy(empty);
}

}  // namespace
