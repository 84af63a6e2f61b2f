/*
 * Implements the ownership rules of VARIANT: which types are valid, what clearing releases and
 * what copying duplicates. Copies are built in a temporary first and reach the destination through
 * ReplaceValue, so a failed copy leaves the destination as it was. Reference variants own nothing;
 * they are copied as pointers or, by VariantCopyInd, resolved to the value behind them. The
 * Variant class at the end wraps these functions and turns their failures into exceptions.
 */
#include "platform/com/Variant.h"

#include <cstring>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/src/VarTypes.h"

namespace qiro::com::detail {

ULONG ElementSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

bool IsValidBaseType(VARTYPE base) {
  return base == VT_EMPTY || base == VT_NULL || (base != VT_VARIANT && ElementSize(base) != 0);
}

// VT_VARIANT is accepted only with VT_ARRAY or VT_BYREF, not by value. VT_EMPTY and VT_NULL are
// accepted only without flags, because their element size is 0.
bool IsValidVariantType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  if (vt & VT_ARRAY) return ElementSize(base) != 0;
  if (vt & VT_BYREF) return base == VT_VARIANT || ElementSize(base) != 0;
  return IsValidBaseType(base);
}

}  // namespace qiro::com::detail

using qiro::com::detail::IsValidVariantType;

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  // Does not look at the old contents, so it suits raw memory but would leak a value that is still
  // owned.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
  // A reference variant does not own its target, so only the variant itself is reset.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      // When the array is locked the variant keeps it, so the caller can unlock and try again.
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {

// Deep copy of `src` into uninitialised `dest`.
HRESULT CopyValue(VARIANT& dest, const VARIANT& src) {
  if (!IsValidVariantType(src.vt)) return DISP_E_BADVARTYPE;
  dest = src;
  if (src.vt & VT_BYREF) return S_OK;  // references stay references
  if (src.vt & VT_ARRAY) {
    // Drops the pointer shared by the assignment above, so dest never appears to own the source's
    // array.
    dest.parray = nullptr;
    HRESULT hr = SafeArrayCopy(src.parray, &dest.parray);
    if (FAILED(hr)) VariantInit(&dest);
    return hr;
  }
  if (src.vt == VT_BSTR && src.bstrVal) {
    dest.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal), SysStringByteLen(src.bstrVal));
    if (!dest.bstrVal) {
      // Without this reset dest would still be typed as a string it does not have.
      VariantInit(&dest);
      return E_OUTOFMEMORY;
    }
  } else if ((src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) && src.punkVal) {
    src.punkVal->AddRef();
  }
  return S_OK;
}

// The value a VT_BYREF variant points at, as a by-value variant that shares
// (does not own) what it points at.
HRESULT Dereference(const VARIANT& src, VARIANT& out) {
  // The result must not be cleared, since its pointers still belong to the source. Callers pass it
  // through CopyValue to get a value of their own.
  VariantInit(&out);
  VARTYPE vt = src.vt & ~VT_BYREF;
  if (!src.byref) return E_INVALIDARG;
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    if (inner.vt & VT_BYREF) return E_INVALIDARG;  // one level only
    out = inner;
    return S_OK;
  }
  if (vt == VT_DECIMAL) {
    out.decVal = *src.pdecVal;
  } else if (vt & VT_ARRAY) {
    out.parray = *src.pparray;
  } else {
    std::memcpy(&out.llVal, src.byref, qiro::com::detail::ElementSize(vt));
  }
  // Set last because decVal overlays vt and would overwrite it.
  out.vt = vt;
  return S_OK;
}

}  // namespace

namespace qiro::com::detail {

// Takes ownership of fresh in either case. After success the caller must not clear it, because
// dest now holds the same pointers.
HRESULT ReplaceValue(VARIANT* dest, VARIANT& fresh) {
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&fresh);
    return hr;
  }
  *dest = fresh;
  return S_OK;
}

}  // namespace qiro::com::detail

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // A self-copy changes nothing, but still reports a bad type.
  if (dest == src) return IsValidVariantType(src->vt) ? S_OK : DISP_E_BADVARTYPE;
  VARIANT copy;
  // Copying before the old value is released matters when src lives inside something dest owns,
  // such as an element of its array.
  HRESULT hr = CopyValue(copy, *src);
  if (FAILED(hr)) return hr;
  return qiro::com::detail::ReplaceValue(dest, copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = Dereference(*src, view);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  hr = CopyValue(copy, view);
  if (FAILED(hr)) return hr;
  return qiro::com::detail::ReplaceValue(dest, copy);
}

namespace qiro::com {

Variant::Variant(const Variant& o) {
  // VariantCopy clears its destination, so v_ must hold a valid type before the call.
  VariantInit(&v_);
  ThrowIfFailed(VariantCopy(&v_, &o.v_));
}

Variant Variant::I4(LONG value) {
  Variant v;
  v.v_.vt = VT_I4;
  v.v_.lVal = value;
  return v;
}

Variant Variant::R8(double value) {
  Variant v;
  v.v_.vt = VT_R8;
  v.v_.dblVal = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.v_.vt = VT_BOOL;
  v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::String(std::u16string_view text) {
  Variant v;
  // The type is set only once the allocation has succeeded, so no variant is marked as a string
  // without having one.
  v.v_.bstrVal = AllocBstr(text);
  if (!v.v_.bstrVal) ThrowIfFailed(E_OUTOFMEMORY);
  v.v_.vt = VT_BSTR;
  return v;
}

}  // namespace qiro::com
