// What an OPC source uses of the service: the daily log, and the value store
// with the DataLock that guards it. The references outlive every server
// connection, so callbacks may keep a copy.
#pragma once

#include <mutex>

#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

struct SourceParts {
  DailyLog& log;
  std::recursive_mutex& DataLock;
  TagStore& tags;
};

}  // namespace qiro::service
