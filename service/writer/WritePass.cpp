#include "service/writer/WritePass.h"

#include <cstring>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/text/Text.h"
#include "service/log/LogMessages.h"
#include "service/writer/BindingWrite.h"
#include "service/writer/WriteValues.h"

namespace qiro::service {
namespace {

constexpr size_t kMessageLimit = 260;

bool IsEmptyNullOrError(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR; }

std::u16string_view EmptyTypeName(VARTYPE vt) {
  return vt == VT_EMPTY ? u"VT_EMPTY" : vt == VT_NULL ? u"VT_NULL" : u"VT_ERROR";
}

std::u16string ExceptionMessage(const std::exception& e) {
  std::u16string text = ErrorText(e);
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  return text;
}

// Array element types the pass splits.
bool IsReadableElementType(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_DECIMAL: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

// Element `index` of the array as a value of its own.
com::Variant ReadElement(SAFEARRAY* array, VARTYPE vt, LONG index) {
  void* element = nullptr;
  com::ThrowIfFailed(SafeArrayPtrOfIndex(array, &index, &element));
  VARIANT view;
  VariantInit(&view);
  if (vt == VT_DECIMAL) {
    std::memcpy(&view.decVal, element, sizeof(DECIMAL));  // fills the whole VARIANT
  } else {
    std::memcpy(&view.llVal, element, SafeArrayGetElemsize(array));
  }
  view.vt = vt;
  com::Variant copy;
  com::ThrowIfFailed(VariantCopy(copy.Get(), &view));
  return copy;
}

// Writes the elements that have bindings; true when any attempted element
// write succeeded. An array that cannot be split writes nothing.
bool WriteArrayValue(WriteContext& c, TagConfig& tag, TagValueRecord& record, const VARIANT& value) {
  SAFEARRAY* array = value.parray;
  VARTYPE vt = VT_EMPTY;
  LONG lb = 0, ub = -1;
  if ((value.vt & VT_BYREF) || !array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) ||
      !IsReadableElementType(vt) || FAILED(SafeArrayGetLBound(array, 1, &lb)) ||
      FAILED(SafeArrayGetUBound(array, 1, &ub)) || lb > ub)
    return false;
  bool written = false;
  for (LONG i = 0; i <= ub - lb; ++i) {
    for (TagConfig& element : tag.elements) {
      if (element.ElemIndex != i) continue;
      const com::Variant item = ReadElement(array, vt, lb + i);
      written |= WriteTagValue(c, element, record, *item.Get());
    }
  }
  return written;
}

bool WriteRecordValue(WriteContext& c, TagConfig& tag, TagValueRecord& record) {
  // A copy: the stored value is only read, and stays as it is whatever the
  // writes below do.
  const com::Variant value = record.value;
  if ((value.Type() & VT_ARRAY) && tag.isArray) return WriteArrayValue(c, tag, record, *value.Get());
  return WriteTagValue(c, tag, record, *value.Get());
}

}  // namespace

bool WriteTagValue(WriteContext& c, TagConfig& tag, TagValueRecord& record, const VARIANT& value) {
  if (IsEmptyNullOrError(value.vt)) {
    c.log(logmsg::ValueNotWritten(tag.TagID, EmptyTypeName(value.vt), value.vt), false);
    return false;
  }
  std::u16string text;
  try {
    text = ValueText(value);
  } catch (const com::ComError& e) {
    c.log(BoundedLine(logmsg::WriteException(tag.TagID, ExceptionMessage(e))), true);
    return false;
  }
  const ValueToWrite toWrite{value, IsNumericType(value.vt), text};
  bool written = false;
  for (size_t i = 0; i < tag.bindings.size(); ++i) written |= WriteBinding(c, tag, record, i, toWrite);
  return written;
}

void WritePendingValues(WriteContext& c) {
  c.locked.clear();
  for (size_t i = 0; i < c.store.values.size(); ++i) {
    TagValueRecord& record = c.store.values[i];
    if (!record.updated || IsEmptyNullOrError(record.value.Type())) continue;
    TagConfig* tag = c.store.FindTag(record.TagID);
    if (!tag) continue;
    try {
      if (WriteRecordValue(c, *tag, record)) record.updated = false;
    } catch (const DatabaseLibraryUnavailable&) {
      return;  // nothing can be written in this run; every mark stays
    } catch (const std::exception& e) {
      // One failing record does not hold up the others; it stays marked.
      c.log(BoundedLine(logmsg::WriteException(record.TagID, ExceptionMessage(e))), true);
    }
  }
  for (const auto& [path, held] : c.locked)
    if (held.skipped > 0) c.log(logmsg::WriteLockedSkipped(held.layerId, held.baseId, held.skipped), true);
}

}  // namespace qiro::service
