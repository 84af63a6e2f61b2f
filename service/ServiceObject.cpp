#include "service/ServiceObject.h"

namespace qiro::service {

ServiceObject* g_service = nullptr;

ServiceObject::ServiceObject() = default;

ServiceObject::~ServiceObject() {
  // Server connections may still log while they close.
  model.ClearServers();
}

void WriteLog(uint16_t level, std::u16string_view text, bool flush) {
  if (ServiceObject* service = g_service) WriteLog(service->log, level, text, flush);
}

}  // namespace qiro::service
