// Settings of the service from the "OPC-Config" element of its configuration
// file, with the values the service uses when a key is missing.
#pragma once

#include <cstdint>
#include <string>

namespace qiro::service {

struct ServiceSettings {
  int32_t DataWriteRate = 2000;  // period of the write pass, ms
  int32_t HttpSupport = 0;       // non-zero: the command server runs
  int32_t HttpPort = 6477;       // plain listener when 1 or more
  int32_t SSLSupport = 0;        // above 0: the HTTPS listener runs
  int32_t SSLPort = 6478;
  std::u16string SSLCertFile;  // resolved against the program folder when used
  std::u16string SSLCertKeyFile;
};

}  // namespace qiro::service
