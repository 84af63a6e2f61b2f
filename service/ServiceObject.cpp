#include "service/ServiceObject.h"

namespace qiro::service {

ServiceObject* g_service = nullptr;

ServiceObject::ServiceObject() = default;

ServiceObject::~ServiceObject() { CloseLog(*this); }

}  // namespace qiro::service
