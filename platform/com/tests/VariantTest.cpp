/*
 * Checks the VARIANT layout and who owns its contents. Values are tagged through vt, copied by
 * VariantCopy or VariantCopyInd, and released by VariantClear. Owned strings, arrays and
 * interfaces must outlive the source they were copied from, while by-reference values stay
 * borrowed. Most tests clear the source first and then read the copy, which would fail if the two
 * shared storage. The last test does the same through the owning Variant wrapper.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::AllocBstr;
using qiro::com::BstrView;
using qiro::com::testing::LiveCountTest;

class VariantTest : public LiveCountTest {};

TEST_F(VariantTest, LayoutMatchesWindows) {
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
  // The decimal starts at offset 0 and so shares bytes with vt, unlike the other values, which
  // start at 8 like lVal.
  EXPECT_EQ(offsetof(VARIANT, decVal), 0u);
  EXPECT_EQ(sizeof(DECIMAL), 16u);
  EXPECT_EQ(sizeof(CY), 8u);
  EXPECT_EQ(VT_ARRAY | VT_VARIANT, 8204);
}

TEST_F(VariantTest, DeepCopySurvivesSource) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = AllocBstr(u"value");
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  ASSERT_EQ(VariantClear(&src), S_OK);
  EXPECT_EQ(src.vt, VT_EMPTY);
  EXPECT_EQ(BstrView(dst.bstrVal), u"value");

  // Copying over a value frees the old one (the counter fixture checks).
  VARIANT num;
  VariantInit(&num);
  num.vt = VT_I4;
  num.lVal = 7;
  ASSERT_EQ(VariantCopy(&dst, &num), S_OK);
  EXPECT_EQ(dst.vt, VT_I4);
  EXPECT_EQ(dst.lVal, 7);
  // Source and target are one object here, so clearing the target before reading the source would
  // lose the value.
  EXPECT_EQ(VariantCopy(&dst, &dst), S_OK);
}

TEST_F(VariantTest, ArrayValueIsCopiedDeeply) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_ARRAY | VT_BSTR;
  src.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR one = AllocBstr(u"one");
  // Only slot 1 is filled; slot 0 keeps its initial state, so the copy also has to cope with an
  // unset string.
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(src.parray, &i, one), S_OK);
  SysFreeString(one);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(VariantClear(&src), S_OK);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(dst.parray, &i, &got), S_OK);
  EXPECT_EQ(BstrView(got), u"one");
  SysFreeString(got);
  VariantClear(&dst);
}

TEST_F(VariantTest, CopyIndDereferences) {
  LONG target = 42;
  VARIANT ref, out;
  VariantInit(&ref);
  VariantInit(&out);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &target;
  ASSERT_EQ(VariantCopy(&out, &ref), S_OK);  // plain copy keeps the reference
  EXPECT_EQ(out.vt, VT_I4 | VT_BYREF);
  // out still holds a reference to target from the plain copy. Replacing it must not free target,
  // which is a local variable.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 42);

  BSTR text = AllocBstr(u"kept");
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &text;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  SysFreeString(text);  // the copy is its own
  EXPECT_EQ(BstrView(out.bstrVal), u"kept");

  DECIMAL dec{};
  dec.Lo64 = 12345;
  dec.scale = 2;
  ref.vt = VT_DECIMAL | VT_BYREF;
  ref.pdecVal = &dec;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  // Storing the decimal covers the tag bytes, so this checks that the type survives the copy.
  EXPECT_EQ(out.vt, VT_DECIMAL);
  EXPECT_EQ(out.decVal.Lo64, 12345u);
  EXPECT_EQ(out.decVal.scale, 2);

  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_R8;
  inner.dblVal = 2.5;
  ref.vt = VT_VARIANT | VT_BYREF;
  ref.pvarVal = &inner;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  // A reference to a VARIANT takes the type of the inner value, R8, not VT_VARIANT.
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 2.5);
  VariantClear(&out);
}

TEST_F(VariantTest, BadTypesAreRefused) {
  VARIANT v, out;
  VariantInit(&v);
  VariantInit(&out);
  for (VARTYPE bad : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(99), VARTYPE(VT_ARRAY | VT_EMPTY)}) {
    // A refused clear leaves the bad tag in place, so each pass overwrites it; nothing is owned
    // under these tags.
    v.vt = bad;
    EXPECT_EQ(VariantCopy(&out, &v), DISP_E_BADVARTYPE) << bad;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << bad;
  }
}

struct Counted : qiro::com::ComObject<IDispatch> {};

TEST_F(VariantTest, InterfacesAreReferenceCounted) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_DISPATCH;
  // Detach passes the only reference to a without releasing it, so VariantClear(&a) must give it
  // up.
  a.pdispVal = qiro::com::Make<Counted>().Detach();
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  // a and b hold one reference each, so the extra AddRef returns 3. Once a is cleared, the same
  // probe returns 2.
  EXPECT_EQ(a.pdispVal->AddRef(), 3u);
  a.pdispVal->Release();
  VariantClear(&a);
  EXPECT_EQ(b.pdispVal->AddRef(), 2u);
  b.pdispVal->Release();
  VariantClear(&b);
}

TEST_F(VariantTest, OwningWrapper) {
  qiro::com::Variant copy;
  {
    auto s = qiro::com::Variant::String(u"text");
    copy = s;
  }
  EXPECT_EQ(copy.Type(), VT_BSTR);
  EXPECT_EQ(BstrView(copy->bstrVal), u"text");
  // Ownership moves to raw and the wrapper becomes empty, so raw has to be cleared by hand.
  VARIANT raw = copy.Detach();
  EXPECT_EQ(copy.Type(), VT_EMPTY);
  VariantClear(&raw);
}

}  // namespace
