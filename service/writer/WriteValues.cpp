/*
 * Turns a tag value, its time stamp and its quality into the arguments of one record write. A
 * numeric value keeps its own variant type; other values go as the text the caller passes in. With
 * only a value field the argument is a single variant. With a date or status field as well, names
 * and values are built side by side into a newline-joined list and a variant array. A value that
 * cannot be converted raises ComError, while a time stamp that cannot becomes date 0.
 */
#include "service/writer/WriteValues.h"

#include <cstdio>

#include "platform/com/ComError.h"
#include "platform/com/DateTime.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

// Compares the whole type word, so VT_I4 combined with VT_BYREF or VT_ARRAY falls to the default
// and counts as not numeric.
bool IsNumericType(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

std::u16string ValueText(const VARIANT& value) {
  com::Variant text;
  com::ThrowIfFailed(VariantChangeType(text.Get(), &value, 0, VT_BSTR));
  return std::u16string(com::BstrView(text->bstrVal));
}

DATE LocalDate(const FILETIME& utc) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  const uint64_t local = win32::FileTimeToU64(com::UtcToLocalFileTime(utc));
  // The remainder drops the fraction of a second without rounding: 14:07:09.9 becomes 14:07:09.
  return com::DateFromFileTime(win32::U64ToFileTime(local - local % kTicksPerSecond)).value_or(0.0);
}

std::u16string FixedText(double value) {
  char buffer[400];  // "%f" of the largest double has 309 digits before the point
  const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
  return text::Utf8ToUtf16(std::string_view(buffer, n > 0 ? size_t(n) : 0));
}

com::Variant DateValue(DATE date) {
  com::Variant v;
  v->vt = VT_DATE;
  v->date = date;
  return v;
}

com::Variant VariantArray(std::span<com::Variant> values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
  void* data = nullptr;
  if (!array || FAILED(SafeArrayAccessData(array, &data))) {
    if (array) SafeArrayDestroy(array);
    com::ThrowComError(E_OUTOFMEMORY);
  }
  // Moved in, not copied: a BSTR value is not duplicated once more.
  auto* elements = static_cast<VARIANT*>(data);
  // Detach comes only after the array is created and accessible, so a failure above leaves the
  // caller's values intact. From here the array owns them.
  for (size_t i = 0; i < values.size(); ++i) elements[i] = values[i].Detach();
  SafeArrayUnaccessData(array);
  com::Variant result;
  result->vt = VT_ARRAY | VT_VARIANT;
  result->parray = array;
  return result;
}

namespace {

com::Variant ValueToWrite(const VARIANT& value, bool numeric, const std::u16string& text) {
  if (!numeric) return com::Variant::String(text);
  com::Variant copy;
  com::ThrowIfFailed(VariantCopy(copy.Get(), &value));
  return copy;
}

}  // namespace

RecordWriteArguments MakeRecordWrite(const LayerBinding& binding, const VARIANT& value, bool numeric,
                                     const std::u16string& text, uint32_t quality, const FILETIME& timeStamp) {
  RecordWriteArguments a;
  a.key = com::Variant::I4(binding.QiroID);
  if (binding.FieldNameDT.empty() && binding.FieldNameST.empty()) {
    a.logPiece = logmsg::WriteFieldPiece(binding.FieldName);
    a.fields = com::Variant::String(binding.FieldName);
    a.values = ValueToWrite(value, numeric, text);
    // This pair is the COM convention for an optional argument left out.
    a.count->vt = VT_ERROR;
    a.count->scode = DISP_E_PARAMNOTFOUND;
    return a;
  }
  a.logPiece = logmsg::kWriteData;
  std::u16string names;
  names.reserve(binding.FieldName.size() + binding.FieldNameDT.size() + binding.FieldNameST.size() + 2);
  names += binding.FieldName;
  com::Variant values[3];
  size_t count = 0;
  // The order of values must match that of names, as only position links them. With a status field
  // but no date field, names is "Value\nStatus" style and count is 2, with the quality in second
  // place.
  values[count++] = ValueToWrite(value, numeric, text);
  if (!binding.FieldNameDT.empty()) {
    (names += u'\n') += binding.FieldNameDT;
    values[count++] = DateValue(LocalDate(timeStamp));
  }
  if (!binding.FieldNameST.empty()) {
    (names += u'\n') += binding.FieldNameST;
    values[count]->vt = VT_UINT;
    values[count++]->uintVal = quality;
  }
  a.fields = com::Variant::String(names);
  a.values = VariantArray(std::span(values, count));
  a.count = com::Variant::I4(LONG(count));
  return a;
}

}  // namespace qiro::service
