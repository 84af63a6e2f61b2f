// One OPC server connection of the service's server list. Records are held
// by pointer: the address of a record never changes during its life.
#pragma once

#include <cstdint>

namespace qiro::service {

struct OpcServerRecord {
  int32_t OPCID = 0;
  int32_t type = 0;  // 0 OPC DA, 1 OPC UA
};

}  // namespace qiro::service
