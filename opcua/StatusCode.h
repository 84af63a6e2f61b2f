#pragma once
// OPC UA status codes: a 32-bit value with severity in the top two bits,
// and the published names.

#include <cstdint>

namespace qiro::opcua {

struct StatusCode {
  uint32_t code = 0;

  constexpr StatusCode() = default;
  constexpr StatusCode(uint32_t value) : code(value) {}
  constexpr operator uint32_t() const { return code; }

  constexpr bool isGood() const { return (code & 0xC0000000u) == 0; }
  constexpr bool isUncertain() const { return (code & 0xC0000000u) == 0x40000000u; }
  constexpr bool isBad() const { return (code & 0x80000000u) != 0; }
  // The name of the code, or of its severity class ("Good", "Uncertain",
  // "Bad") when the code is not a published one. Never null.
  const char* name() const;
};

// The name of a status code; same as StatusCode::name().
const char* statusCodeName(StatusCode code);

namespace status {
#define QIRO_UA_STATUS(name, value) inline constexpr StatusCode name{value};
#include "opcua/StatusCodeList.inc"
#undef QIRO_UA_STATUS
}  // namespace status

}  // namespace qiro::opcua
