/*
 * Turns COM arguments into values the store accepts, and texts and failures back into BSTRs and
 * HRESULTs. ToValues, ToFieldNames and ToCount throw StoreError on input they cannot convert, so a
 * caller needs an exception boundary, such as Guard, before it returns across COM. Scripted
 * failures live in a mutex-guarded table: Arm fills it, Take uses it up, and Refuse turns a taken
 * entry into an answer by way of Fail.
 */
#include "standins/gis/com/StandinCom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/com/DateTime.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"

namespace qiro::gisstandin {

using gisstore::StoreCode;
using gisstore::StoreError;
using gisstore::Value;

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }
std::u16string Utf16(std::string_view text) { return text::Utf8ToUtf16(text); }

HRESULT OutText16(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = com::AllocBstr(text);
  // Groups as (*out || text.empty()): a null BSTR stands for the empty string, so it means lack of
  // memory only when there was text to copy.
  return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutText(std::string_view utf8, BSTR* out) { return OutText16(Utf16(utf8), out); }

// Severity 1 marks a failure; a store code of 1 gives 0x80041001.
LONG ErrorCodeOf(StoreCode code) { return MakeHResult(1, FACILITY_ITF, 0x1000 + static_cast<uint32_t>(code)); }

HRESULT Fail(HRESULT hr, std::u16string_view description) {
  com::SetErrorDescription(std::u16string(description));
  return hr;
}

HRESULT Fail(HRESULT hr, std::string_view description) { return Fail(hr, Utf16(description)); }

namespace {

// `value` as `width` decimal digits at `out`.
char* PutDigits(char* out, int value, int width) {
  // Fills from the right, so 7 at width 2 becomes "07"; a value with more digits than `width`
  // would lose its leading ones.
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
  return out + width;
}

}  // namespace

// "YYYY-MM-DD HH:MM:SS[.mmm]", written digit by digit: every date a record
// write stores goes through here.
std::string DateText(DATE date) {
  auto parts = com::PartsFromDate(date);
  if (!parts) throw StoreError(StoreCode::BadValue, "date out of range");
  // The longest form takes 19 characters up to the seconds and 4 for ".mmm", 23 in all; no
  // terminator is written because the string is built from the range.
  char text[24];
  char* at = PutDigits(text, parts->year, 4);
  *at++ = '-';
  at = PutDigits(at, parts->month, 2);
  *at++ = '-';
  at = PutDigits(at, parts->day, 2);
  *at++ = ' ';
  at = PutDigits(at, parts->hour, 2);
  *at++ = ':';
  at = PutDigits(at, parts->minute, 2);
  *at++ = ':';
  at = PutDigits(at, parts->second, 2);
  // Whole seconds carry no fraction, while 5 ms is written as ".005".
  if (parts->millisecond) {
    *at++ = '.';
    at = PutDigits(at, parts->millisecond, 3);
  }
  return std::string(text, at);
}

namespace {

[[noreturn]] void Unstorable(VARTYPE vt) {
  throw StoreError(StoreCode::BadValue, "a value of type " + std::to_string(vt) + " cannot be stored");
}

Value FromDouble(const VARIANT& v) {
  VARIANT r;
  VariantInit(&r);
  // Digits beyond the precision of a double are rounded here.
  if (FAILED(VariantChangeType(&r, &v, 0, VT_R8))) Unstorable(v.vt);
  return r.dblVal;
}

}  // namespace

Value ToValue(const VARIANT& in) {
  com::Variant deref;
  const VARIANT* v = &in;
  if (in.vt & VT_BYREF) {
    // `deref` is declared outside this block because `v` points into it for the rest of the
    // function.
    if (FAILED(VariantCopyInd(deref.Get(), &in))) Unstorable(in.vt);
    v = deref.Get();
  }
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL: return std::monostate{};
    case VT_I1: return int64_t{v->cVal};
    case VT_UI1: return int64_t{v->bVal};
    case VT_I2: return int64_t{v->iVal};
    case VT_UI2: return int64_t{v->uiVal};
    case VT_I4: return int64_t{v->lVal};
    case VT_UI4: return int64_t{v->ulVal};
    case VT_INT: return int64_t{v->intVal};
    case VT_UINT: return int64_t{v->uintVal};
    case VT_I8: return v->llVal;
    case VT_UI8:
      // Up to 9223372036854775807 the number stays an integer; above that an int64_t would turn
      // negative, so it becomes a double and may be rounded.
      if (v->ullVal <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(v->ullVal);
      return static_cast<double>(v->ullVal);
    case VT_R4: return static_cast<double>(v->fltVal);
    case VT_R8: return v->dblVal;
    case VT_CY:
    case VT_DECIMAL: return FromDouble(*v);
    // VARIANT_TRUE is -1, so any non-zero flag is normalised to 1.
    case VT_BOOL: return int64_t{v->boolVal ? 1 : 0};
    case VT_DATE: return DateText(v->date);
    case VT_BSTR: return Utf8(v->bstrVal);
    default: Unstorable(v->vt);
  }
}

std::vector<Value> ToValues(const VARIANT& v) {
  // Only this exact type is unpacked: arrays of other element types, or passed by reference, are
  // refused, and a scalar becomes a list of one.
  if (v.vt != (VT_ARRAY | VT_VARIANT)) {
    if (v.vt & VT_ARRAY) Unstorable(v.vt);
    return {ToValue(v)};
  }
  SAFEARRAY* array = v.parray;
  LONG lower = 0, upper = -1;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    throw StoreError(StoreCode::BadValue, "values must be a one-dimensional array");
  std::vector<Value> values;
  // Bounds are inclusive and need not start at 0: 1 to 3 reserves 3 places, and an empty array has
  // its upper bound below the lower.
  values.reserve(upper >= lower ? size_t(upper - lower) + 1 : 0);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT* element = nullptr;
    // Gives a pointer into the array, which keeps ownership, so the element must not be cleared
    // here.
    if (FAILED(SafeArrayPtrOfIndex(array, &i, reinterpret_cast<void**>(&element))) || !element)
      throw StoreError(StoreCode::BadValue, "unreadable array element");
    values.push_back(ToValue(*element));
  }
  return values;
}

std::vector<std::string> ToFieldNames(const VARIANT& v) {
  if (v.vt != VT_BSTR) throw StoreError(StoreCode::BadValue, "field names must be text");
  // Each name converted on its own: no joined copy to cut up again.
  const std::u16string_view joined = v.bstrVal ? std::u16string_view(v.bstrVal) : std::u16string_view();
  std::vector<std::string> names;
  names.reserve(size_t(std::count(joined.begin(), joined.end(), u'\n')) + 1);
  // Empty names are kept: "A\nB" gives two names, "A\n" gives "A" and "", and empty text gives one
  // empty name.
  for (size_t start = 0;;) {
    const size_t end = joined.find(u'\n', start);
    names.push_back(Utf8(joined.substr(start, end == std::u16string_view::npos ? end : end - start)));
    if (end == std::u16string_view::npos) return names;
    start = end + 1;
  }
}

size_t ToCount(const VARIANT& v, size_t fallback) {
  if (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND) return fallback;
  if (v.vt == VT_EMPTY) return fallback;
  if (v.vt == VT_I4 && v.lVal >= 1) return static_cast<size_t>(v.lVal);
  VARIANT n;
  VariantInit(&n);
  // Other types are converted first, and 0 or less is refused. A VT_I4 result owns nothing, so `n`
  // needs no clearing.
  if (FAILED(VariantChangeType(&n, &v, 0, VT_I4)) || n.lVal < 1)
    throw StoreError(StoreCode::BadValue, "the value count must be a positive number");
  return static_cast<size_t>(n.lVal);
}

void FailureScript::Arm(std::string_view operation, int times, HRESULT hr) {
  std::lock_guard lock(mutex_);
  // Arming an operation again replaces its remaining count and code instead of adding to them.
  armed_[std::string(operation)] = {times, hr};
  anyArmed_ = true;
}

void FailureScript::Reset() {
  std::lock_guard lock(mutex_);
  armed_.clear();
  anyArmed_ = false;
}

bool FailureScript::Take(std::string_view operation, HRESULT& hr) {
  if (!anyArmed_) return false;
  std::lock_guard lock(mutex_);
  auto found = armed_.find(operation);
  // A used-up entry stays in the map at 0 and lets calls through; armed with 2, the third call
  // runs normally.
  if (found == armed_.end() || found->second.first <= 0) return false;
  --found->second.first;
  hr = found->second.second;
  return true;
}

bool FailureScript::Refuse(std::string_view operation, HRESULT& result) {
  HRESULT hr = S_OK;
  if (!Take(operation, hr)) return false;
  // True tells the caller to return `result` at once; a success code of any kind is flattened to
  // S_OK.
  result = FAILED(hr) ? Fail(hr, std::string(operation) + " failed on purpose") : S_OK;
  return true;
}

}  // namespace qiro::gisstandin
