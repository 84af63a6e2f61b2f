/*
 * Builds display text for a VARIANT in two ways that differ in how they treat errors and failed
 * conversions. Both send arrays held by value to a shared element walk and other values to
 * com::FormatVariant; one names the special types and reports a failed conversion in words, the
 * other leaves the text empty.
 */
#include "admin/servers/VariantText.h"

#include "common/values/ArrayElements.h"
#include "platform/com/ComError.h"
#include "platform/com/VariantText.h"

namespace qiro::admin {
namespace {

// The elements each followed by "; "; the walk ends at the first element
// that cannot be had.
std::u16string ArrayText(const VARIANT& value) {
  const std::optional<ArrayExtent> extent = ListedArrayExtent(value);
  if (!extent) return {};
  std::u16string text;
  try {
    // Both bounds are inclusive: lower 0 and upper 2 give three parts. A failed format or a
    // ComError keeps the parts already gathered.
    for (LONG i = extent->lower; i <= extent->upper; ++i) {
      std::u16string part;
      if (FAILED(com::FormatVariant(*ReadArrayElement(value.parray, extent->elementType, i).Get(), part))) break;
      text += part;
      text += u"; ";
    }
  } catch (const com::ComError&) {}
  return text;
}

}  // namespace

std::u16string VariantToText(const VARIANT& value, VARTYPE* type) {
  if (type) *type = value.vt;
  switch (value.vt) {
    case VT_ERROR: return u"VARIANT_ERROR";
    case VT_EMPTY: return u"VARIANT_EMPTY";
    case VT_NULL: return u"VARIANT_NULL";
    default: break;
  }
  // ArrayText reads value.parray, which holds the array only when VT_BYREF is clear; a
  // by-reference array goes to the standard conversion.
  if ((value.vt & VT_ARRAY) && !(value.vt & VT_BYREF)) return ArrayText(value);
  std::u16string text;
  if (FAILED(com::FormatVariant(value, text))) return u"Unsupported value";
  return text;
}

std::u16string PropertyValueText(const VARIANT& value) {
  if (value.vt == VT_ERROR) return u"Ошибка чтения данных";
  if (value.vt & VT_ARRAY) return VariantToText(value);
  std::u16string text;
  if (FAILED(com::FormatVariant(value, text))) text.clear();
  return text;
}

}  // namespace qiro::admin
