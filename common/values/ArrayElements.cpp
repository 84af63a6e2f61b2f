/*
 * Splits array values into single values in two steps. ListedArrayExtent decides whether a value
 * qualifies and gives its element type and bounds; ReadArrayElement then takes that type and an
 * index within those bounds. It does not check the type against the array, so the caller has to
 * pass the array's own.
 */
#include "common/values/ArrayElements.h"

#include <cstring>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"

namespace qiro {

bool IsListedArrayElementType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8: return true;
    default: return false;
  }
}

std::optional<ArrayExtent> ListedArrayExtent(const VARIANT& value) {
  SAFEARRAY* array = (value.vt & VT_ARRAY) && !(value.vt & VT_BYREF) ? value.parray : nullptr;
  ArrayExtent extent;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &extent.elementType)) ||
      !IsListedArrayElementType(extent.elementType) || FAILED(SafeArrayGetLBound(array, 1, &extent.lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &extent.upper)))
    return std::nullopt;
  return extent;
}

com::Variant ReadArrayElement(SAFEARRAY* array, VARTYPE vt, LONG index) {
  void* element = nullptr;
  // Fails for an index outside the bounds, which becomes the ComError.
  com::ThrowIfFailed(SafeArrayPtrOfIndex(array, &index, &element));
  VARIANT view;
  VariantInit(&view);
  if (vt == VT_DECIMAL) {
    std::memcpy(&view.decVal, element, sizeof(DECIMAL));  // fills the whole VARIANT
  } else {
    std::memcpy(&view.llVal, element, SafeArrayGetElemsize(array));
  }
  // Set after the copy, because a DECIMAL's reserved first word lies over vt.
  view.vt = vt;
  com::Variant copy;
  // `view` merely borrows the element, such as a BSTR the array owns, so it is copied deeply and
  // never cleared.
  com::ThrowIfFailed(VariantCopy(copy.Get(), &view));
  return copy;
}

}  // namespace qiro
