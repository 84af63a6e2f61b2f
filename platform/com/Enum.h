// Enumerators: IEnumString and IEnumGUID, and a vector-backed implementation
// for any enumerator interface of the same shape.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Memory.h"

// Lets callers walk a list of strings or GUIDs in batches through COM enumerator interfaces.
// VectorEnum serves both from an immutable vector and a position that Next and Skip move forward,
// Reset returns to zero and Clone copies. EnumCopy turns a stored value into the element handed
// out, so Next itself need not know whether an element owns memory. The two Make functions at the
// end wrap a vector in such an enumerator.
struct IEnumString : IUnknown {
  static constexpr IID kIid{0x00000101, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  using Base = IUnknown;
  using Element = LPOLESTR;

  // Hands out up to `count` CoTaskMem strings the caller frees; S_FALSE when
  // fewer were left.
  virtual HRESULT Next(ULONG count, LPOLESTR* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumString** copy) = 0;

 protected:
  ~IEnumString() = default;
};

struct IEnumGUID : IUnknown {
  static constexpr IID kIid{0x0002E000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  using Base = IUnknown;
  using Element = GUID;

  virtual HRESULT Next(ULONG count, GUID* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** copy) = 0;

 protected:
  ~IEnumGUID() = default;
};
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;
inline constexpr IID IID_IEnumString = IEnumString::kIid;
inline constexpr IID IID_IEnumGUID = IEnumGUID::kIid;

namespace qiro::com {

// How a stored value becomes an element handed to the caller.
template <class Stored, class Element>
struct EnumCopy {
  // Plain assignment suits elements that own nothing, such as GUIDs. An element type that
  // allocates needs its own specialization whose Free undoes Out.
  static HRESULT Out(const Stored& v, Element& out) {
    out = v;
    return S_OK;
  }
  static void Free(Element&) {}
};
template <>
struct EnumCopy<std::u16string, LPOLESTR> {
  static HRESULT Out(const std::u16string& v, LPOLESTR& out) {
    out = CoTaskMemString(v);
    return out ? S_OK : E_OUTOFMEMORY;
  }
  static void Free(LPOLESTR& p) {
    CoTaskMemFree(p);
    p = nullptr;
  }
};

// An enumerator over a fixed list of values (shared with its clones).
template <class Itf, class Stored>
class VectorEnum final : public ComObject<Itf> {
  using Element = typename Itf::Element;
  using Copy = EnumCopy<Stored, Element>;

 public:
  explicit VectorEnum(std::vector<Stored> items)
      : items_(std::make_shared<const std::vector<Stored>>(std::move(items))) {}

  HRESULT Next(ULONG count, Element* out, ULONG* fetched) override {
    // A null `fetched` is accepted only for counts of 0 or 1, where the return code alone tells
    // how many elements came back.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && pos_ < items_->size(); ++n, ++pos_) {
      HRESULT hr = Copy::Out((*items_)[pos_], out[n]);
      // All or nothing: the elements already copied are freed again, so the caller owns none of
      // them after a failure.
      if (FAILED(hr)) {
        while (n > 0) Copy::Free(out[--n]);
        if (fetched) *fetched = 0;
        return hr;
      }
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The position never passes the end, so this cannot wrap. With 5 items and pos_ at 3, Skip(4)
    // finds 2 left, moves to 5 and returns S_FALSE.
    size_t left = items_->size() - pos_;
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Itf** copy) override {
    if (!copy) return E_POINTER;
    auto clone = Make<VectorEnum>(*this);
    *copy = clone.Detach();
    return S_OK;
  }

  // Default-constructs the base instead of copying it, so the clone starts with base state of its
  // own; only the list and the position carry over.
  VectorEnum(const VectorEnum& o) : ComObject<Itf>(), items_(o.items_), pos_(o.pos_) {}

 private:
  std::shared_ptr<const std::vector<Stored>> items_;
  size_t pos_ = 0;
};

inline ComPtr<IEnumString> MakeStringEnum(std::vector<std::u16string> items) {
  return Make<VectorEnum<IEnumString, std::u16string>>(std::move(items));
}
inline ComPtr<IEnumGUID> MakeGuidEnum(std::vector<GUID> items) {
  return Make<VectorEnum<IEnumGUID, GUID>>(std::move(items));
}

}  // namespace qiro::com
