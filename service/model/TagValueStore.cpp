/*
 * Numbers the tags and keeps the latest value and running statistics of each. RegisterTag gives
 * out a TagID, enters a handle at that index and appends a value record; StoreTagValue later finds
 * the record by TagID, copies the value in and feeds the statistics. Forgetting the tags empties
 * the handles only, so a value that arrives afterwards still finds its record. No function here
 * takes the lock itself.
 */
#include "service/model/TagValueStore.h"

#include <optional>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Clock.h"
#include "service/log/LogMessages.h"

namespace qiro::service {
namespace {

// The key under which the server keeps the tag with this TagID; empty when
// there is none.
std::u16string TagIdentifier(const OpcServerRecord& server, int32_t tagId, const std::u16string* keyHint) {
  // The hinted entry must also carry the TagID; a key that does not fit falls through to the full
  // search.
  if (keyHint) {
    const auto it = server.tags.find(*keyHint);
    if (it != server.tags.end() && it->second.TagID == tagId) return it->first;
  }
  for (const auto& [key, tag] : server.tags)
    if (tag.TagID == tagId) return key;
  return {};
}

void LogBinding(const LogSink& log, int32_t tagId, int32_t elem, const LayerBinding& b) {
  logmsg::BindingFields fields;
  fields.tagId = tagId;
  fields.elem = elem;
  fields.layerId = b.LayerID;
  fields.sys = b.QiroID;
  fields.baseId = b.BaseID;
  fields.queryIndex = b.QueryIndex;
  fields.field = b.FieldName;
  fields.fieldDT = b.FieldNameDT;
  fields.fieldST = b.FieldNameST;
  fields.updateTheme = b.UpdateTheme;
  fields.writeHistory = b.WriteHist != 0;
  log(logmsg::TagBinding(fields), false);
}

// The number a value adds to the statistics; none for values without one.
std::optional<double> StatisticsNumber(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
    // A BOOL shares its storage with iVal, so true is read as -1.
    case VT_BOOL: return double(v.iVal);
    case VT_UI2: return double(v.uiVal);
    case VT_I4: return double(v.lVal);
    case VT_UI4: return double(v.ulVal);
    case VT_R4: return double(v.fltVal);
    case VT_R8:
    case VT_DATE: return v.dblVal;
    case VT_I8: return double(v.llVal);
    case VT_UI8: return double(v.ullVal);
    case VT_EMPTY:  // no value: a bad-quality item carries none
    case VT_NULL:
    case VT_ERROR:
    case VT_BSTR:  // text is not a measurement
      return std::nullopt;
    default: break;
  }
  try {
    // Types without a case of their own, such as VT_I1, VT_CY or VT_DECIMAL, are converted here.
    return VariantToDouble(v);
  } catch (const com::ComError&) {
    return std::nullopt;  // objects and the like have no number
  }
}

}  // namespace

TagValueRecord::TagValueRecord(int32_t tagId) : TagID(tagId) { value->vt = VT_NULL; }

TagValueRecord* TagStore::FindRecord(int32_t tagId) {
  // Records are appended in TagID order, one per TagID, so the record of a
  // TagID normally sits at TagID - 1.
  if (tagId >= 1 && size_t(tagId) <= values.size() && values[size_t(tagId) - 1].TagID == tagId)
    return &values[size_t(tagId) - 1];
  for (TagValueRecord& record : values)
    if (record.TagID == tagId) return &record;
  return nullptr;
}

TagHandle TagStore::FindTag(int32_t tagId) const {
  // Entry 0 is unused: after three registrations the size is 4, so TagID 3 passes and 4 does not.
  if (tagId < 1 || size_t(tagId) >= ids.size()) return {};
  return ids[size_t(tagId)];
}

void TagStore::ForgetTagConfigs() {
  for (TagHandle& entry : ids) entry = TagHandle{};
}

void TagStore::Enter(int32_t tagId, OpcServerRecord& server, TagConfig& tag) {
  // Grows the table by one, as the TagID comes fresh from the counter. A smaller number would cut
  // off the handles behind it.
  ids.resize(size_t(tagId) + 1);
  ids[size_t(tagId)] = TagHandle(server, tag);
}

void RegisterTag(TagStore& store, OpcServerRecord& server, TagConfig& tag, const LogSink& log,
                 const std::u16string* key) {
  if (tag.TagID != -1) return;
  const int32_t tagId = ++store.lastTagId;
  tag.TagID = tagId;
  for (TagConfig& element : tag.elements) element.TagID = tagId;
  store.Enter(tagId, server, tag);

  log(logmsg::TagRegistered(server.OPCID, TagIdentifier(server, tagId, key), tagId), false);
  if (tag.isArray) {
    for (const TagConfig& element : tag.elements) {
      log(logmsg::TagElemRegistered(tagId, element.ElemIndex), false);
      for (const LayerBinding& binding : element.bindings) LogBinding(log, tagId, element.ElemIndex, binding);
    }
  } else {
    for (const LayerBinding& binding : tag.bindings) LogBinding(log, tagId, -1, binding);
  }
  // Appended once per new TagID, which puts TagID n at index n - 1, where FindRecord looks first.
  // Appending may move the records, so a pointer from FindRecord does not survive a registration.
  store.values.emplace_back(tagId);
}

void StoreTagValue(TagStore& store, int32_t tagId, VARIANT* value, uint32_t quality, FILETIME time) {
  TagValueRecord* record = store.FindRecord(tagId);
  if (!record) {
    VariantClear(value);
    return;
  }
  // Dereferenced: a by-reference value points into the caller's data, which
  // lives only during its callback.
  const HRESULT hr = VariantCopyInd(record->value.Get(), value);
  // Cleared before the result is tested, so that the caller's value is also freed when the copy
  // failed and the next line throws.
  VariantClear(value);
  com::ThrowIfFailed(hr);
  record->quality = quality;
  record->timeStamp = time;
  record->updated = true;
  UpdateTagStatistics(*record);
}

void UpdateTagStatistics(TagValueRecord& record) {
  const VARIANT& value = *record.value.Get();
  if (value.vt & VT_ARRAY) return;
  const std::optional<double> number = StatisticsNumber(value);
  if (!number) return;
  const double v = *number;
  // The first number sets both limits. Starting from the zeros of a new record, the values 5 and 7
  // would give a minimum of 0.
  if (record.statCount == 0) {
    record.statCount = 1;
    record.statMin = record.statMax = record.statSum = v;
    return;
  }
  ++record.statCount;
  if (v < record.statMin) record.statMin = v;
  if (v > record.statMax) record.statMax = v;
  record.statSum += v;
}

double VariantToDouble(const VARIANT& value) {
  if (value.vt == VT_R8) return value.dblVal;
  com::Variant converted;
  com::ThrowIfFailed(VariantChangeType(converted.Get(), &value, 0, VT_R8));
  return converted->dblVal;
}

bool IntervalElapsed(uint64_t previous, int32_t intervalMs, FILETIME& now) {
  win32::GetSystemTimeAsFileTime(&now);
  if (previous == 0) return true;
  // FILETIME counts 100 ns steps, 10000 to the millisecond. As doubles, a clock set back gives a
  // negative span and false, where an unsigned difference would wrap to a huge one.
  const double elapsedMs = double(win32::FileTimeToU64(now)) / 10000.0 - double(previous) / 10000.0;
  return elapsedMs >= double(intervalMs);
}

bool MakeVariantArray(VARIANT& out, const VARIANT* sources, int32_t count) {
  // Emptied before the sources are read, so `out` must not be one of them.
  VariantClear(&out);
  if (count < 0 || (count > 0 && !sources)) return false;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(count));
  if (!array) return false;
  for (LONG i = 0; i < count; ++i) {
    if (FAILED(SafeArrayPutElement(array, &i, &sources[i]))) {
      // Also frees the copies already put into the array.
      SafeArrayDestroy(array);
      return false;
    }
  }
  // From here `out` owns the array, and VariantClear on it frees the elements too.
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  return true;
}

}  // namespace qiro::service
