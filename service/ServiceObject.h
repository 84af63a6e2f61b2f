// The service's one global object: names, log settings, locks, the layer and
// server lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Types.h"
#include "service/DailyLog.h"
#include "service/ServiceSeams.h"
#include "service/ServiceSettings.h"
#include "service/model/LayerRecord.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

inline constexpr char16_t kServiceName[] = u"QiroOPCService";

// A timer period that stands for "not set".
inline constexpr int32_t kPeriodNotSet = 0x7FFFFFFF;

struct ServiceObject {
  ServiceObject();
  ~ServiceObject();
  ServiceObject(const ServiceObject&) = delete;
  ServiceObject& operator=(const ServiceObject&) = delete;

  std::u16string serviceName;
  std::u16string versionBanner;  // "QiroOPCService/10.0.0.1u.x64": first word of START/SHUTDOWN
  std::u16string logBasePath;   // daily log files are "<logBasePath>_DDMMYYYY.log"
  std::string startHeader;      // ANSI; written at the top of a later day's file
  int32_t LogPeriod = 0;        // days to keep log files, 0: all
  int32_t LogUse = 0;           // 1: write the daily log
  int32_t Debug = 0;            // > 0: debug mode

  // Re-entrant: a value store may run inside work that already holds it.
  std::recursive_mutex DataLock;
  std::recursive_mutex LogLock;

  std::vector<LayerRecord> layers;
  ServerList servers;  // each record keeps its address for its whole life

  ServiceSettings settings;
  DailyLogState logState;

  // Periods of the poll and upkeep timers, ms.
  int32_t pollUaPeriod = kPeriodNotSet;
  int32_t pollDaPeriod = kPeriodNotSet;
  int32_t upkeepPeriod = kPeriodNotSet;

  // The hidden window of the loop; read by the control handler's thread.
  std::atomic<win32::HWND> hiddenWindow{nullptr};
  // Set by a stop request, so a stop that comes before the window is kept.
  std::atomic<bool> stopRequested{false};
  // A foreground run: SIGINT and SIGTERM stop the loop through WM_SVC_STOP.
  bool foreground = false;

  ServiceSeams seams;

  // Opens the configured layers; when one was newly configured, registers
  // the new tags, connects every server and runs both polls once.
  void OpenLayersAndServers();
  // Releases servers, layers and the OPC DA bridge.
  void Destroy();
};

// The object of the process; other parts reach the service through it.
extern ServiceObject* g_service;

}  // namespace qiro::service
