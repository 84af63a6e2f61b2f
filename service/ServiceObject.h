// The service's one global object: names, log settings, locks, the layer and
// server lists.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/DailyLog.h"
#include "service/LayerRecord.h"
#include "service/OpcServerRecord.h"
#include "service/ServiceSettings.h"

namespace qiro::service {

inline constexpr char16_t kServiceName[] = u"QiroOPCService";

struct ServiceObject {
  ServiceObject();
  ~ServiceObject();
  ServiceObject(const ServiceObject&) = delete;
  ServiceObject& operator=(const ServiceObject&) = delete;

  std::u16string serviceName;
  std::u16string logBasePath;   // daily log files are "<logBasePath>_DDMMYYYY.log"
  std::string startHeader;      // ANSI; written at the top of a later day's file
  int32_t LogPeriod = 0;        // days to keep log files, 0: all
  int32_t LogUse = 0;           // 1: write the daily log
  int32_t Debug = 0;            // > 0: debug mode

  // Re-entrant: a value store may run inside work that already holds it.
  std::recursive_mutex DataLock;
  std::recursive_mutex LogLock;

  std::vector<LayerRecord> layers;
  std::vector<std::unique_ptr<OpcServerRecord>> servers;

  ServiceSettings settings;
  DailyLogState logState;
};

// The object of the process; other parts reach the service through it.
extern ServiceObject* g_service;

}  // namespace qiro::service
