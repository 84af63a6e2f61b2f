// The text of values as the windows show them.
#include <gtest/gtest.h>

#include "admin/servers/VariantText.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// Builds the array variants for the cases below. Each value starts as a double and is converted to
// `type`, so one list of numbers serves doubles, integers, strings and booleans alike.
com::Variant Array(VARTYPE type, std::initializer_list<double> values, int dims = 1) {
  com::Variant v;
  // The first dimension is indexed from 1, as `index` is. The second bound is read only when
  // `dims` is 2 and holds a single element at 0, so `index[1]` stays 0.
  SAFEARRAYBOUND bounds[2] = {{ULONG(values.size()), 1}, {1, 0}};
  SAFEARRAY* array = SafeArrayCreate(type, UINT(dims), bounds);
  LONG index[2] = {1, 0};
  for (double value : values) {
    com::Variant element = com::Variant::R8(value);
    com::Variant converted;
    VariantChangeType(converted.Get(), element.Get(), 0, type);
    // SafeArrayPutElement takes a BSTR itself, but for the other types a pointer to the value. The
    // members of the variant's union share one address, so that of `llVal` serves them all.
    void* slot = type == VT_BSTR ? static_cast<void*>(converted->bstrVal) : static_cast<void*>(&converted->llVal);
    SafeArrayPutElement(array, index, slot);
    ++index[0];
  }
  v->vt = VARTYPE(VT_ARRAY | type);
  v->parray = array;
  return v;
}

TEST(VariantToText, NamesArraysAndScalars) {
  com::Variant error;
  error->vt = VT_ERROR;
  com::Variant null;
  null->vt = VT_NULL;
  com::Variant unknown;
  unknown->vt = VT_UNKNOWN;
  // Each element is followed by "; ", the last one too, so an empty array gives an empty text. A
  // VT_BOOL made from 1 is VARIANT_TRUE, which is -1, hence "-1; 0; ".
  const std::pair<com::Variant, std::u16string> cases[] = {
      {error, u"VARIANT_ERROR"},
      {com::Variant(), u"VARIANT_EMPTY"},
      {null, u"VARIANT_NULL"},
      {Array(VT_R8, {1.5, 2}), u"1.5; 2; "},
      {Array(VT_I4, {1, 2, 3}), u"1; 2; 3; "},
      {Array(VT_BSTR, {7}), u"7; "},
      {Array(VT_BOOL, {1, 0}), u"-1; 0; "},
      {Array(VT_R8, {}), u""},
      {Array(VT_UI1, {1, 2}), u""},    // not an element type that is listed
      {Array(VT_R8, {1, 2}, 2), u""},  // two dimensions
      {com::Variant::R8(2.5), u"2.5"},
      {com::Variant::String(u"Сервер"), u"Сервер"},
      {unknown, u"Unsupported value"},
  };
  for (const auto& [value, text] : cases) {
    VARTYPE type = 0;
    EXPECT_EQ(VariantToText(*value.Get(), &type), text) << text::Utf16ToUtf8(text);
    // The type is reported even where the text is empty or says the value is unsupported.
    EXPECT_EQ(type, value.Type());
  }
}

// Unlike VariantToText, an error value gives a message for the operator, whatever its `scode`, and
// an empty variant gives no text at all.
TEST(PropertyValueText, ErrorArrayOrScalar) {
  com::Variant error;
  error->vt = VT_ERROR;
  error->scode = E_FAIL;
  EXPECT_EQ(PropertyValueText(*error.Get()), u"Ошибка чтения данных");
  EXPECT_EQ(PropertyValueText(*Array(VT_R8, {1.5, 2}).Get()), u"1.5; 2; ");
  EXPECT_EQ(PropertyValueText(*com::Variant::R8(2.5).Get()), u"2.5");
  EXPECT_EQ(PropertyValueText(*com::Variant().Get()), u"");
}

}  // namespace
}  // namespace qiro::admin
