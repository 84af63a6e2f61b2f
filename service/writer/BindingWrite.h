// One binding of one value: the record write with its 403 line, and what
// follows a good write (theme refresh, history row, statistics reset).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/writer/WriteContext.h"

namespace qiro::service {

// The value being written with what the pass worked out about it once.
// Its text is taken when first asked for: a number is written as itself
// and needs its text only for a history row.
class ValueToWrite {
 public:
  explicit ValueToWrite(const VARIANT& v);

  const VARIANT& value;
  const bool numeric;
  // Raises ComError when the value has no text.
  const std::u16string& Text() const;

 private:
  mutable std::optional<std::u16string> text_;
};

// The record write of the tag's binding at `index`; logs its 403 line. True
// when the record was written. Raises ComError for failures of the GIS
// libraries and DatabaseLibraryUnavailable without the database library.
bool WriteBinding(WriteContext& context, TagConfig& tag, TagValueRecord& record, size_t index,
                  const ValueToWrite& value);

// What a good record write of a binding opened, for the steps after it.
struct WrittenBinding {
  LayerRecord& layer;
  ILayerDatabases& databases;
  IQuery& query;
  TagConfig& tag;
  TagValueRecord& record;
  const LayerBinding& binding;
};

// Theme refresh, history row and statistics reset after a good record
// write. Returns the history piece of the 403 line (or nothing); failures
// of the refresh and of the history row go to `lines`, each on its own.
std::u16string AfterRecordWrite(WriteContext& context, const WrittenBinding& written, const ValueToWrite& value,
                                std::vector<std::u16string>& lines);

// "403: QlID: ..: TagID: ..: " (with "Elem: ..: " for an array element).
std::u16string WriteLinePrefix(const TagConfig& tag, const LayerBinding& binding);

// The path of a layer database; for a server layer with its login part.
std::u16string DatabasePathWithLogin(ILayerDatabase& database, const LayerRecord& layer);

// True when the database is known to be locked in this pass: the write is
// counted and left for the next pass.
bool SkipLocked(WriteContext& context, const std::u16string& path);
// Remembers the database for the rest of the pass when its last error says
// it is locked.
void NoteLocked(WriteContext& context, IDatabase& db, const std::u16string& path, int32_t layerId, int32_t baseId);

// A new, closed database of the library with option 0 set.
com::ComPtr<IDatabase> NewDatabase(IDatabaseRoot& root);

// The text of an error for the log: a COM error's message with what the
// failing object said, or the exception's own text.
std::u16string ErrorText(const std::exception& e);

// A line of the log in its 264-character buffer (kWriteLineMax).
std::u16string BoundedLine(std::u16string line);

}  // namespace qiro::service
