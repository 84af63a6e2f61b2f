// The tag registry and value store: every registered tag has a run-time
// number (TagID, 1 and up, never reused) and one value record with its latest
// value, quality, time stamp and running statistics.
//
// All of it is guarded by the service's DataLock. The store belongs to the
// model (ServiceModel), beside the server records its registry points into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "service/model/LayerRecord.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

// The latest value of one tag (one record for a whole array tag).
struct TagValueRecord {
  explicit TagValueRecord(int32_t tagId);

  com::Variant value;     // VT_NULL until the first value; never by reference
  int32_t statCount = 0;  // values since the last reset; 0: none yet
  double statMin = 0;
  double statMax = 0;
  double statSum = 0;
  int32_t TagID;
  bool updated = false;  // set by every store, cleared by the write pass
  uint32_t quality = 0;  // OPC DA quality word or OPC UA status code
  FILETIME timeStamp{};  // UTC
};

// Value records in registration order.
using TagValueTable = std::vector<TagValueRecord>;

// Where a registered tag lives: its server record and its place in the
// record's tag map. Only the registry makes one; it is valid while the
// record is, and the model forgets every handle before its records go.
class TagHandle {
 public:
  TagHandle() = default;
  explicit operator bool() const { return tag_ != nullptr; }
  TagConfig& tag() const { return *tag_; }
  OpcServerRecord& server() const { return *server_; }

 private:
  friend class TagStore;
  TagHandle(OpcServerRecord& server, TagConfig& tag) : server_(&server), tag_(&tag) {}

  OpcServerRecord* server_ = nullptr;
  TagConfig* tag_ = nullptr;
};

// TagID -> the registered tag (entry 0 unused).
using TagIdTable = std::vector<TagHandle>;

// The registry and the value store of one service run.
class TagStore {
 public:
  TagValueTable values;
  TagIdTable ids{1};
  int32_t lastTagId = 0;  // the TagID counter

  // The first record with this TagID; null when there is none.
  TagValueRecord* FindRecord(int32_t tagId);
  // The registered tag of a TagID; empty when unknown or forgotten.
  TagHandle FindTag(int32_t tagId) const;
  // Forgets every registered tag (the server list is being emptied). TagIDs
  // and value records stay, so numbers are never given twice.
  void ForgetTagConfigs();

 private:
  friend void RegisterTag(TagStore&, OpcServerRecord&, TagConfig&, const LogSink&, const std::u16string*);
  void Enter(int32_t tagId, OpcServerRecord& server, TagConfig& tag);
};

// Gives a tag of the server's tag map without a TagID (-1) the next one
// (shared by the elements of an array tag), enters it into both tables and
// logs 400, 401 and 402. A caller that walks the server's tag map passes the
// tag's key, so that finding the identifier of line 400 does not search the
// whole map for every tag.
void RegisterTag(TagStore& store, OpcServerRecord& server, TagConfig& tag, const LogSink& log,
                 const std::u16string* key = nullptr);

// Stores a value arriving for a TagID: a dereferenced copy of `value` with
// quality and time stamp; marks the record updated and feeds the statistics.
// `value` is taken over: it is cleared on every return. A value for an
// unknown TagID is dropped. Raises ComError only when the value cannot be
// copied.
void StoreTagValue(TagStore& store, int32_t tagId, VARIANT* value, uint32_t quality, FILETIME time);

// Adds the record's value to its statistics. Arrays and values without a
// number (EMPTY, NULL, ERROR, BSTR, objects) leave them as they are. A BOOL
// counts as a signed 16-bit number: true is -1.
void UpdateTagStatistics(TagValueRecord& record);

// The value as a double (VariantChangeType to R8, flags 0): EMPTY gives 0;
// raises ComError when the value does not convert (NULL, ERROR, ...).
double VariantToDouble(const VARIANT& value);

// True when at least `intervalMs` milliseconds have passed since `previous`
// (a FILETIME count; 0 always passes). `now` receives the current UTC time.
bool IntervalElapsed(uint64_t previous, int32_t intervalMs, FILETIME& now);

// `out` becomes a one-dimensional SAFEARRAY of VT_VARIANT (lower bound 0)
// holding copies of the `count` sources (type VT_ARRAY | VT_VARIANT, 8204).
// False, with `out` left empty, when it cannot be built.
bool MakeVariantArray(VARIANT& out, const VARIANT* sources, int32_t count);

}  // namespace qiro::service
