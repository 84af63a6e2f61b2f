/*
 * Implements arrays of VARIANT-compatible elements as a zeroed descriptor plus a separate zeroed
 * data block. The element type is kept just in front of the descriptor, and destroying, copying,
 * reading and writing look it up there to decide how an element is owned. Zeroed storage means
 * null pointers and VT_EMPTY, so clearing an element that was never filled releases nothing.
 * Bounds are held in the reverse of the order given at creation, which the index and bound
 * functions depend on. Locks are a count that blocks destruction while it is above zero.
 */
#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/src/Counters.h"
#include "platform/com/src/VarTypes.h"

using qiro::com::detail::ElementSize;

namespace {

// The element type lives in the slot just before the descriptor.
constexpr size_t kPrefix = 16;

// SAFEARRAY already contains one bound, so only dims - 1 more are added. dims must be at least 1,
// or the unsigned subtraction wraps.
size_t DescriptorSize(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

// Reads memory in front of the descriptor, so it works only on arrays that came from
// AllocDescriptor.
VARTYPE& StoredType(SAFEARRAY* a) { return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(a) - sizeof(uint32_t)); }

USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
  }
}

// One empty dimension makes the product 0, so loops over the elements do not run and never touch
// the null pvData.
size_t ElementCount(SAFEARRAY* a) {
  size_t n = 1;
  for (USHORT i = 0; i < a->cDims; ++i) n *= a->rgsabound[i].cElements;
  return n;
}

SAFEARRAY* AllocDescriptor(VARTYPE vt, UINT dims) {
  // Zeroing leaves the lock count at 0 and pvData null, which is the final state of an array
  // without elements.
  auto* base = static_cast<char*>(std::calloc(1, kPrefix + DescriptorSize(dims)));
  if (!base) return nullptr;
  auto* a = reinterpret_cast<SAFEARRAY*>(base + kPrefix);
  a->cDims = USHORT(dims);
  a->fFeatures = FeaturesFor(vt);
  a->cbElements = ElementSize(vt);
  StoredType(a) = vt;
  qiro::com::detail::CountSafeArray(+1);
  return a;
}

// The allocation starts kPrefix bytes before the descriptor, so that address has to go to free.
// The data block must already be gone, as it is not looked at here.
void FreeDescriptor(SAFEARRAY* a) {
  qiro::com::detail::CountSafeArray(-1);
  std::free(reinterpret_cast<char*>(a) - kPrefix);
}

// Releases what one element owns and zeroes it.
void ClearElement(VARTYPE vt, void* element) {
  switch (vt) {
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(element));
      *static_cast<BSTR*>(element) = nullptr;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (auto* p = *static_cast<IUnknown**>(element)) p->Release();
      *static_cast<IUnknown**>(element) = nullptr;
      break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
    default: break;
  }
}

// Copies one element into zeroed (or cleared) storage.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, ULONG size) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      // Copying by byte length keeps embedded nulls and an odd last byte. A null string stays null
      // and is not taken for a failed allocation.
      BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
      if (s && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(dest) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown* const*>(src);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(dest) = p;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination, so dest needs a valid vt first. Anything dest held
      // before is overwritten without being released.
      VariantInit(static_cast<VARIANT*>(dest));
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    default: std::memcpy(dest, src, size); return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  // The limit of 64 dimensions matches the fixed bounds buffer in SafeArrayCopy.
  if (dims == 0 || dims > 64 || !bounds || ElementSize(vt) == 0) return nullptr;
  size_t count = 1;
  for (UINT i = 0; i < dims; ++i) {
    // Keeps count * cElements * 32 within size_t, which leaves room for elements of up to 32
    // bytes. The zero test avoids a division by zero.
    if (bounds[i].cElements != 0 && count > std::numeric_limits<size_t>::max() / bounds[i].cElements / 32)
      return nullptr;
    count *= bounds[i].cElements;
  }
  SAFEARRAY* a = AllocDescriptor(vt, dims);
  if (!a) return nullptr;
  // Stored last dimension first: sizes {2, 3} become rgsabound {3, 2}.
  for (UINT i = 0; i < dims; ++i) a->rgsabound[i] = bounds[dims - 1 - i];
  if (count > 0) {
    a->pvData = std::calloc(count, a->cbElements);
    if (!a->pvData) {
      FreeDescriptor(a);
      return nullptr;
    }
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  // A locked array is left whole, because a caller may still hold its data pointer.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (a->pvData) {
    VARTYPE vt = StoredType(a);
    size_t n = ElementCount(a);
    for (size_t i = 0; i < n; ++i) ClearElement(vt, static_cast<char*>(a->pvData) + i * a->cbElements);
    std::free(a->pvData);
  }
  FreeDescriptor(a);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!source) return S_OK;
  VARTYPE vt = StoredType(source);
  SAFEARRAYBOUND bounds[64];
  // Undoes the stored order, since SafeArrayCreate reverses the bounds again.
  for (USHORT i = 0; i < source->cDims; ++i) bounds[i] = source->rgsabound[source->cDims - 1 - i];
  SAFEARRAY* a = SafeArrayCreate(vt, source->cDims, bounds);
  if (!a) return E_OUTOFMEMORY;
  size_t n = ElementCount(source);
  for (size_t i = 0; i < n; ++i) {
    size_t offset = i * a->cbElements;
    HRESULT hr = CopyElement(vt, static_cast<char*>(a->pvData) + offset, static_cast<char*>(source->pvData) + offset,
                             a->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(a);  // the rest is still zeroed
      return hr;
    }
  }
  *copy = a;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

// dim counts from 1 in creation order. With two dimensions, dim 1 reads rgsabound[1], which holds
// the first bound passed to SafeArrayCreate.
HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[a->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  // The sum below is done in 64 bits so it cannot overflow halfway. Lower bound -2 with 5 elements
  // gives 2, and an empty dimension gives one less than its lower bound.
  const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - dim];
  *bound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = StoredType(a);
  return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  // indices[k] belongs to rgsabound[k], so indices[0] varies fastest. With stored sizes {3, 2} and
  // lower bounds 0, indices {1, 1} give 1 * 1 + 1 * 3 = element 4.
  size_t offset = 0, stride = 1;
  for (USHORT k = 0; k < a->cDims; ++k) {
    const SAFEARRAYBOUND& b = a->rgsabound[k];
    int64_t i = int64_t(indices[k]) - b.lLbound;
    // An empty dimension rejects each index, so a null pvData is never used to form an element
    // address.
    if (i < 0 || i >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    offset += size_t(i) * stride;
    stride *= b.cElements;
  }
  *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  // The caller owns the copy and must release it. Old contents of value are overwritten, not
  // freed.
  return CopyElement(StoredType(a), value, element, a->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value) {
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  VARTYPE vt = StoredType(a);
  switch (vt) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      // The value itself is the pointer; copy first, then replace.
      void* fresh = nullptr;
      // Passing the address of value gives CopyElement the pointer slot it expects. The copy comes
      // before the clear because value may be the very pointer the element holds; a null value
      // stores null.
      hr = CopyElement(vt, &fresh, &value, a->cbElements);
      if (FAILED(hr)) return hr;
      ClearElement(vt, element);
      std::memcpy(element, &fresh, sizeof fresh);
      return S_OK;
    }
    case VT_VARIANT:
      if (!value) return E_INVALIDARG;
      // VariantCopy makes its copy before clearing the element, so value may point at the element
      // itself.
      return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
    default:
      if (!value) return E_INVALIDARG;
      std::memcpy(element, value, a->cbElements);
      return S_OK;
  }
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  // Refuses an unmatched unlock, which would otherwise take the count below zero.
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Takes a lock that the caller must give back with SafeArrayUnaccessData; until then
// SafeArrayDestroy fails. For an array without elements the call succeeds and yields null.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }
