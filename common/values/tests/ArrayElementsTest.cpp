// Which array values are taken apart, and their elements as values.
#include <gtest/gtest.h>

#include "common/values/ArrayElements.h"
#include "platform/com/ComError.h"
#include "platform/com/Memory.h"
#include "platform/com/SafeArray.h"

namespace qiro {
namespace {

// The upper bound is lower + count - 1: 3 elements from 1 give 1..3, and none from 0 give 0..-1.
// The second bound, two elements from 0, counts only when `dims` is 2.
com::Variant ArrayValue(VARTYPE vt, UINT dims, ULONG count, LONG lower) {
  SAFEARRAYBOUND bounds[2] = {{count, lower}, {2, 0}};
  com::Variant v;
  v->parray = SafeArrayCreate(vt, dims, bounds);
  v->vt = VARTYPE(VT_ARRAY | vt);
  return v;
}

TEST(ListedArrayExtent, OneDimensionOfAListedType) {
  struct Case {
    const char* what;
    com::Variant value;
    // No extent means the value must be refused.
    std::optional<ArrayExtent> extent;
  } cases[] = {
      {"R8[3] from 1", ArrayValue(VT_R8, 1, 3, 1), ArrayExtent{VT_R8, 1, 3}},
      {"BSTR[2]", ArrayValue(VT_BSTR, 1, 2, 0), ArrayExtent{VT_BSTR, 0, 1}},
      {"DECIMAL[1] from -5", ArrayValue(VT_DECIMAL, 1, 1, -5), ArrayExtent{VT_DECIMAL, -5, -5}},
      {"I4[0]", ArrayValue(VT_I4, 1, 0, 0), ArrayExtent{VT_I4, 0, -1}},
      {"UI1[2]", ArrayValue(VT_UI1, 1, 2, 0), std::nullopt},
      {"VARIANT[2]", ArrayValue(VT_VARIANT, 1, 2, 0), std::nullopt},
      {"R8[2][3]", ArrayValue(VT_R8, 2, 3, 0), std::nullopt},
      {"scalar", com::Variant::R8(1), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ArrayExtent> extent = ListedArrayExtent(*c.value.Get());
    ASSERT_EQ(extent.has_value(), c.extent.has_value()) << c.what;
    // Both are empty here, as the assertion above has shown, so there are no bounds to compare.
    if (!extent) continue;
    EXPECT_EQ(extent->elementType, c.extent->elementType) << c.what;
    EXPECT_EQ(extent->lower, c.extent->lower) << c.what;
    EXPECT_EQ(extent->upper, c.extent->upper) << c.what;
  }
  // An array reached by reference is not taken apart.
  com::Variant array = ArrayValue(VT_R8, 1, 2, 0);
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_ARRAY | VT_R8 | VT_BYREF;
  // Points at the array's own pointer, so VT_BYREF is the one difference from a value that would
  // be accepted. `array` keeps ownership, and byRef is not cleared.
  byRef.pparray = &array->parray;
  EXPECT_FALSE(ListedArrayExtent(byRef));
}

TEST(ReadArrayElement, CopiesOfTheirOwn) {
  com::Variant texts = ArrayValue(VT_BSTR, 1, 2, 1);
  // The bounds are 1..2, so this is the last element and not an offset from zero.
  LONG at = 2;
  BSTR pump = SysAllocString(u"Насос");
  SafeArrayPutElement(texts->parray, &at, pump);
  // The array has stored its own copy of the string.
  SysFreeString(pump);
  com::Variant text = ReadArrayElement(texts->parray, VT_BSTR, 2);
  ASSERT_EQ(text.Type(), VT_BSTR);
  EXPECT_EQ(com::BstrView(text->bstrVal), u"Насос");
  texts = com::Variant();  // the copy outlives the array
  EXPECT_EQ(com::BstrView(text->bstrVal), u"Насос");

  com::Variant decimals = ArrayValue(VT_DECIMAL, 1, 1, 0);
  DECIMAL d{};
  // 25 with one decimal place and a negative sign, that is -2.5. Sign and digits are checked below
  // because the copy must keep the whole DECIMAL.
  d.scale = 1, d.sign = DECIMAL_NEG, d.Lo64 = 25;
  at = 0;
  SafeArrayPutElement(decimals->parray, &at, &d);
  com::Variant decimal = ReadArrayElement(decimals->parray, VT_DECIMAL, 0);
  EXPECT_EQ(decimal.Type(), VT_DECIMAL);
  EXPECT_EQ(decimal->decVal.Lo64, 25u);
  EXPECT_EQ(decimal->decVal.sign, DECIMAL_NEG);

  // The array has the single index 0, so 1 is just past its end.
  EXPECT_THROW(ReadArrayElement(decimals->parray, VT_DECIMAL, 1), com::ComError) << "outside the bounds";
}

}  // namespace
}  // namespace qiro
