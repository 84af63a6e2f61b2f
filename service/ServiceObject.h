// The service's one global object: names, the daily log, locks, the model
// (layers, servers, tags), the scheduler and the seams.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Types.h"
#include "service/Scheduler.h"
#include "service/ServiceSeams.h"
#include "service/ServiceSettings.h"
#include "service/log/DailyLog.h"
#include "service/model/ServiceModel.h"
#include "service/model/SourceParts.h"

namespace qiro::service {

inline constexpr char16_t kServiceName[] = u"QiroOPCService";

struct ServiceObject {
  ServiceObject();
  ~ServiceObject();
  ServiceObject(const ServiceObject&) = delete;
  ServiceObject& operator=(const ServiceObject&) = delete;

  std::u16string serviceName;
  std::u16string versionBanner;  // "QiroOPCService/10.0.0.1u.x64": first word of START/SHUTDOWN

  // The daily log with its settings (LogUse, LogPeriod, Debug) and LogLock;
  // made first and gone last, as every other part may log while it goes.
  DailyLog log;

  // Re-entrant: a value store may run inside work that already holds it.
  std::recursive_mutex DataLock;

  // Layers, server records, the tag registry and the value store.
  ServiceModel model;

  ServiceSettings settings;

  // The loop's timers: the hidden window, the poll and upkeep periods.
  Scheduler timers;
  // Set by a stop request, so a stop that comes before the window is kept.
  std::atomic<bool> stopRequested{false};
  // A foreground run: SIGINT and SIGTERM stop the loop through WM_SVC_STOP.
  bool foreground = false;

  ServiceSeams seams;

  // What the OPC sources are handed: the log, the DataLock and the store.
  SourceParts sourceParts() { return {log, DataLock, model.tags, timers.hiddenWindow}; }

  // Opens the configured layers; when one was newly configured, registers
  // the new tags, connects every server and runs both polls once.
  void OpenLayersAndServers();
  // Ends every folded failure line (a layer that does not open, a binding
  // whose write fails): the repeats not yet logged go out with their count.
  void EndFoldedLines();
  // Releases servers, layers and the OPC DA bridge.
  void Destroy();
};

// The object of the process; other parts reach the service through it.
extern ServiceObject* g_service;

// WriteLog into the daily log of the process's service object (nothing
// without one).
void WriteLog(uint16_t level, std::u16string_view text, bool flush);

}  // namespace qiro::service
