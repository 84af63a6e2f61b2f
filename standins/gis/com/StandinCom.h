// What both GIS stand-in libraries share on the COM side: VARIANTs to stored
// values, storage errors to HRESULTs and texts, BSTR/UTF-8 conversion, and
// failure injection for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Memory.h"
#include "platform/com/Variant.h"
#include "standins/gis/store/Sqlite.h"

// Exported from the stand-in libraries only.
#define QIRO_GIS_EXPORT extern "C" __attribute__((visibility("default")))

namespace qiro::gisstandin {

// Version word of a library at API `level`: build tag 0x1 for a release
// build, with bit 15 for a debug build, so that callers of the same build
// type accept it.
#ifdef NDEBUG
constexpr uint16_t kBuildTag = 0x1000;
#else
constexpr uint16_t kBuildTag = 0x9000;
#endif
constexpr uint16_t ApiVersionWord(uint16_t level) { return static_cast<uint16_t>(kBuildTag | level); }

std::string Utf8(std::u16string_view text);
inline std::string Utf8(BSTR text) { return Utf8(qiro::com::BstrView(text)); }
std::u16string Utf16(std::string_view text);

// A new BSTR for an out-parameter.
HRESULT OutText(std::string_view utf8, BSTR* out);
HRESULT OutText16(std::u16string_view text, BSTR* out);

// The error code a storage failure is reported with (interface-specific
// HRESULT range 0x80041001...).
LONG ErrorCodeOf(gisstore::StoreCode code);

// A failing HRESULT with its description left for the caller's ComError.
HRESULT Fail(HRESULT hr, std::u16string_view description);
HRESULT Fail(HRESULT hr, std::string_view description);

// Converts one VARIANT to a stored value: numbers, CY, DECIMAL, BOOL (1/0),
// DATE (text "YYYY-MM-DD HH:MM:SS[.mmm]"), BSTR (UTF-8), EMPTY and NULL (NULL).
// Throws StoreError(BadValue) for other types.
gisstore::Value ToValue(const VARIANT& v);
// The values of `v`: a one-dimensional VT_ARRAY|VT_VARIANT, or a single value.
std::vector<gisstore::Value> ToValues(const VARIANT& v);
// The field names of a VT_BSTR list joined by "\n".
std::vector<std::string> ToFieldNames(const VARIANT& v);
// A count argument: VT_ERROR DISP_E_PARAMNOTFOUND (`fallback`) or an integer.
size_t ToCount(const VARIANT& v, size_t fallback);
// DATE as stored text.
std::string DateText(DATE date);

// Runs `work` (which answers an HRESULT); an exception becomes E_FAIL with
// its text as the description.
template <class Work>
HRESULT Guard(Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Fail(E_FAIL, std::string_view(e.what()));
  }
}

// Hands a new object to an out-parameter as interface I.
template <class I, class T>
HRESULT HandOut(qiro::com::ComPtr<T> object, I** out) {
  if (!out) return E_POINTER;
  *out = static_cast<I*>(object.Detach());
  return S_OK;
}

// Failures on demand, per operation name: the next `times` calls of that
// operation fail with `hr` (S_OK: they answer "not done" instead).
class FailureScript {
 public:
  void Arm(std::string_view operation, int times, HRESULT hr);
  void Reset();
  // True when the call should fail; `hr` receives the code to give.
  bool Take(std::string_view operation, HRESULT& hr);
  // Take, with `result` the answer of the call: the scripted error (with a
  // description), or S_OK for "not done" (the outs as the caller cleared them).
  bool Refuse(std::string_view operation, HRESULT& result);

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<int, HRESULT>, std::less<>> armed_;
  // Set while anything is armed: every operation asks, so the usual answer
  // takes neither the lock nor a lookup.
  std::atomic<bool> anyArmed_{false};
};

}  // namespace qiro::gisstandin
