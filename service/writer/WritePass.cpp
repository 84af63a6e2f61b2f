#include "service/writer/WritePass.h"

#include "common/values/ArrayElements.h"
#include "platform/com/ComError.h"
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

// Writes the elements that have bindings; true when any attempted element
// write succeeded. An array that cannot be split writes nothing.
bool WriteArrayValue(WriteContext& c, TagConfig& tag, TagValueRecord& record, const VARIANT& value) {
  const std::optional<ArrayExtent> extent = ListedArrayExtent(value);
  if (!extent) return false;
  bool written = false;
  for (LONG i = 0; i <= extent->upper - extent->lower; ++i) {
    for (TagConfig& element : tag.elements) {
      if (element.ElemIndex != i) continue;
      const com::Variant item = ReadArrayElement(value.parray, extent->elementType, extent->lower + i);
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
  const ValueToWrite toWrite(value);
  try {
    if (!toWrite.numeric) toWrite.Text();  // a value written as text needs one
  } catch (const com::ComError& e) {
    c.log(BoundedLine(logmsg::WriteException(tag.TagID, ExceptionMessage(e))), true);
    return false;
  }
  bool written = false;
  for (size_t i = 0; i < tag.bindings.size(); ++i) written |= WriteBinding(c, tag, record, i, toWrite);
  return written;
}

void WritePendingValues(WriteContext& c) {
  c.locked.clear();
  for (size_t i = 0; i < c.store.values.size(); ++i) {
    TagValueRecord& record = c.store.values[i];
    if (!record.updated || IsEmptyNullOrError(record.value.Type())) continue;
    const TagHandle tag = c.store.FindTag(record.TagID);
    if (!tag) continue;
    try {
      if (WriteRecordValue(c, tag.tag(), record)) record.updated = false;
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
