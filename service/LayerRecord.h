// One configured layer of the service's layer list.
#pragma once

#include <cstdint>
#include <string>

namespace qiro::service {

struct LayerRecord {
  int32_t LayerID = 0;
  bool configured = false;  // its OPC configuration has been read
  std::u16string path;
};

}  // namespace qiro::service
