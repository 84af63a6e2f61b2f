// What an OPC source uses of the service: the daily log, the value store
// with the DataLock that guards it, and the loop's window. The references
// outlive every server connection, so callbacks may keep a copy.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/win32/Messages.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"

namespace qiro::service {

// Posted to the loop's window by a connect that ended on its worker, so
// that the loop takes it up at once rather than at the next upkeep tick.
inline constexpr win32::UINT WM_SVC_CONNECTED = win32::WM_USER + 208;

struct SourceParts {
  DailyLog& log;
  std::recursive_mutex& DataLock;
  TagStore& tags;
  const std::atomic<win32::HWND>& loopWindow;  // null while there is none
};

}  // namespace qiro::service
