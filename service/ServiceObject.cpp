#include "service/ServiceObject.h"

namespace qiro::service {

ServiceObject* g_service = nullptr;

ServiceObject::ServiceObject() = default;

ServiceObject::~ServiceObject() {
  // Server connections may still log while they close.
  servers.clear();
  CloseLog(*this);
}

}  // namespace qiro::service
