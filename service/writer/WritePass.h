// The write pass: every value that arrived since the last pass goes into the
// layer database records bound to its tag (value, date/time and status
// fields); after a good write the layer's theme is refreshed, a history row
// appended and the statistics reset where configured.
//
// Runs on the service thread under DataLock.
#pragma once

#include "service/model/TagValueStore.h"
#include "service/writer/WriteContext.h"

namespace qiro::service {

// Visits every marked record in registration order. Values EMPTY, NULL and
// ERROR and records of unknown tags stay marked. A record that is written
// into at least one binding loses its mark; an error of one record is logged
// (405) and keeps its mark without stopping the others. The pass ends early
// only when the database library is not available. A database that answers
// "locked" is tried once per pass: its later records keep their marks
// without waiting on the lock, and one line counts them.
void WritePendingValues(WriteContext& context);

// Writes `value` into every binding of `tag`; `record` gives quality, time
// stamp and statistics. True when at least one record write succeeded.
// Raises ComError for failures of the GIS libraries.
bool WriteTagValue(WriteContext& context, TagConfig& tag, TagValueRecord& record, const VARIANT& value);

}  // namespace qiro::service
