// What a write pass works on, shared by the pass and the writes of its
// bindings.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "service/model/Layers.h"
#include "service/model/TagValueStore.h"
#include "service/writer/DatabaseLibrary.h"
#include "service/writer/RepeatedFailures.h"

namespace qiro::service {

// A database that answered "locked" during the current pass: the pass does
// not try it again, and its records wait for the next pass.
struct LockedDatabase {
  int32_t layerId = 0;
  int32_t baseId = 0;
  int32_t skipped = 0;  // record writes left for the next pass
};

// What the pass works on.
struct WriteContext {
  std::vector<LayerRecord>& layers;
  GisMapLibrary& mapLibrary;
  GisDatabaseLibrary& databaseLibrary;
  TagStore& store;
  LogSink log;
  // Databases found locked in the current pass, by the path they open with.
  std::map<std::u16string, LockedDatabase> locked = {};
  // Failing bindings, kept across passes so that a failure that repeats is
  // logged once with its count; without it every failure line is logged.
  RepeatedFailures* failures = nullptr;
};

// Raised when the database library cannot be loaded: nothing can be
// written for the rest of the run.
struct DatabaseLibraryUnavailable {};

}  // namespace qiro::service
