/*
 * Converts between simulated values and VARIANTs. ToVariant builds the VARIANT in the item's own
 * type, and ToVariantAs adds the conversion a client asks for. FromVariant goes the other way: it
 * reads numbers as doubles and leaves it to Normalise to fit them to the item's type.
 */
#include "standins/opcda-sim/ValueConversion.h"

#include "platform/com/Memory.h"
#include "platform/com/SafeArray.h"

namespace qiro::opcdasim {

namespace {

// One scalar element into a VARIANT of the base type.
void PutScalar(SimType type, double n, const std::u16string& text, VARIANT* v) {
  v->vt = static_cast<VARTYPE>(type);
  switch (type) {
    // The narrowing casts expect a normalised number; converting a double outside the range of an
    // integer type is undefined.
    case SimType::I1: v->cVal = static_cast<CHAR>(n); break;
    case SimType::UI1: v->bVal = static_cast<BYTE>(n); break;
    case SimType::I2: v->iVal = static_cast<SHORT>(n); break;
    case SimType::UI2: v->uiVal = static_cast<USHORT>(n); break;
    case SimType::I4: v->lVal = static_cast<LONG>(n); break;
    case SimType::UI4: v->ulVal = static_cast<ULONG>(n); break;
    case SimType::R4: v->fltVal = static_cast<FLOAT>(n); break;
    case SimType::R8: v->dblVal = n; break;
    case SimType::Bool: v->boolVal = n != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    // The string is newly allocated and belongs to the VARIANT, whose owner must clear it.
    case SimType::Bstr: v->bstrVal = com::AllocBstr(text); break;
  }
}

}  // namespace

VARTYPE CanonicalType(const SimValue& value) {
  // For an I4 array this gives 3 | 0x2000 = 0x2003.
  return static_cast<VARTYPE>(static_cast<VARTYPE>(value.type) | (value.isArray ? VT_ARRAY : 0));
}

HRESULT ToVariant(const SimValue& value, VARIANT* out) {
  // Frees what the VARIANT held before, so the caller must pass an initialised one.
  VariantClear(out);
  if (!value.isArray) {
    // A numeric scalar without any number is served as 0.
    PutScalar(value.type, value.numbers.empty() ? 0 : value.numbers[0], value.text, out);
    return S_OK;
  }
  const VARTYPE base = static_cast<VARTYPE>(value.type);
  SAFEARRAY* array = SafeArrayCreateVector(base, 0, static_cast<ULONG>(value.numbers.size()));
  if (!array) return E_OUTOFMEMORY;
  for (size_t i = 0; i < value.numbers.size(); ++i) {
    VARIANT element;
    VariantInit(&element);
    PutScalar(value.type, value.numbers[i], value.text, &element);
    LONG index = static_cast<LONG>(i);
    // Every scalar member of the union starts at the same address.
    HRESULT hr = SafeArrayPutElement(array, &index, &element.llVal);
    // The array has stored its own copy, so the temporary element is cleared on each round, also
    // when storing it failed.
    VariantClear(&element);
    if (FAILED(hr)) {
      // The array is not yet attached to out, so it has to be destroyed here; out stays empty.
      SafeArrayDestroy(array);
      return hr;
    }
  }
  out->vt = static_cast<VARTYPE>(VT_ARRAY | base);
  out->parray = array;
  return S_OK;
}

HRESULT ToVariantAs(const SimValue& value, VARTYPE requested, VARIANT* out) {
  HRESULT hr = ToVariant(value, out);
  // VT_EMPTY asks for the item's own type, so the result is already right, as it is when the
  // requested type matches.
  if (FAILED(hr) || requested == VT_EMPTY || requested == out->vt) return hr;
  // Arrays are served in their own type only: an R8 array requested as an I4 array is a type
  // mismatch, and so is a scalar requested as an array.
  if ((requested & VT_ARRAY) || value.isArray) {
    VariantClear(out);
    return DISP_E_TYPEMISMATCH;
  }
  hr = VariantChangeType(out, out, 0, requested);
  if (FAILED(hr)) VariantClear(out);
  return hr;
}

// Works on a local result and assigns out only at the end, so a failure, even in the middle of an
// array, leaves out unchanged.
HRESULT FromVariant(const VARIANT& in, SimType type, bool isArray, SimValue& out) {
  SimValue result;
  result.type = type;
  result.isArray = isArray;
  auto readScalar = [&](const VARIANT& v) -> HRESULT {
    com::Variant converted;
    // Numbers take the way through VT_R8 whatever the item's type. Writing 70000 to an I2 item
    // therefore does not fail here; Normalise later saturates it to 32767.
    HRESULT hr = VariantChangeType(converted.Get(), &v, 0, type == SimType::Bstr ? VT_BSTR : VT_R8);
    if (FAILED(hr)) return hr;
    if (type == SimType::Bstr)
      result.text = std::u16string(com::BstrView(converted->bstrVal));
    else
      result.numbers.push_back(converted->dblVal);
    return S_OK;
  };
  if (!isArray) {
    if (in.vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    HRESULT hr = readScalar(in);
    if (FAILED(hr)) return hr;
  } else {
    if (!(in.vt & VT_ARRAY) || !in.parray || SafeArrayGetDim(in.parray) != 1) return DISP_E_TYPEMISMATCH;
    VARTYPE elementType = VT_EMPTY;
    SafeArrayGetVartype(in.parray, &elementType);
    // These start values describe an empty range. The lower bound is read from the array because
    // it need not be zero: bounds 1 to 3 give three elements.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(in.parray, 1, &lo);
    SafeArrayGetUBound(in.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      com::Variant element;
      HRESULT hr;
      // An array of VARIANTs delivers a complete VARIANT for each element, with its own type.
      // Other arrays deliver bare data, so the type is set by hand and the data goes into the
      // union.
      if (elementType == VT_VARIANT) {
        hr = SafeArrayGetElement(in.parray, &i, element.Get());
      } else {
        element->vt = elementType;
        hr = SafeArrayGetElement(in.parray, &i, &element->llVal);
      }
      if (SUCCEEDED(hr)) hr = readScalar(*element.Get());
      if (FAILED(hr)) return hr;
    }
  }
  result.Normalise();
  out = std::move(result);
  return S_OK;
}

}  // namespace qiro::opcdasim
