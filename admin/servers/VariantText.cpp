#include "admin/servers/VariantText.h"

#include "platform/com/SafeArray.h"
#include "platform/com/VariantText.h"

namespace qiro::admin {
namespace {

bool IsListedElementType(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_DECIMAL: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

std::u16string ArrayText(const VARIANT& value) {
  SAFEARRAY* array = value.parray;
  VARTYPE elementType = VARTYPE(value.vt & VT_TYPEMASK);
  if (!array || SafeArrayGetDim(array) != 1 || !IsListedElementType(elementType)) return {};
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return {};
  std::u16string text;
  for (LONG i = lower; i <= upper; ++i) {
    com::Variant element;
    VARIANT* v = element.Get();
    // A DECIMAL fills the whole VARIANT; every other element sits in its value.
    void* slot = elementType == VT_DECIMAL ? static_cast<void*>(&v->decVal) : static_cast<void*>(&v->llVal);
    if (FAILED(SafeArrayGetElement(array, &i, slot))) break;
    v->vt = elementType;
    std::u16string part;
    if (FAILED(com::FormatVariant(*v, part))) break;
    text += part;
    text += u"; ";
  }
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
