/*
 * Finds the symbolic name of a status code by binary search in a table built at compile time from
 * StatusCodeList.inc, and falls back to the bare severity for codes not listed.
 */
#include "opcua/StatusCode.h"

#include <algorithm>
#include <iterator>

namespace qiro::opcua {
namespace {

struct NamedCode {
  uint32_t code;
  const char* name;
};

constexpr NamedCode kCodes[] = {
#define QIRO_UA_STATUS(name, value) {value, #name},
#include "opcua/StatusCodeList.inc"
#undef QIRO_UA_STATUS
};

// The binary search below needs ascending codes, so a list entry out of order stops the build.
static_assert(std::is_sorted(std::begin(kCodes), std::end(kCodes),
                             [](const NamedCode& a, const NamedCode& b) { return a.code < b.code; }));

}  // namespace

const char* statusCodeName(StatusCode status) {
  // The low 16 bits carry info flags (overflow, limits); the name is that of the code part.
  const uint32_t code = status.code & 0xFFFF0000u;
  auto it = std::lower_bound(std::begin(kCodes), std::end(kCodes), code,
                             [](const NamedCode& c, uint32_t v) { return c.code < v; });
  // lower_bound gives the first code that is not smaller, which can be a different one, hence the
  // second comparison.
  if (it != std::end(kCodes) && it->code == code) return it->name;
  if (status.isGood()) return "Good";
  if (status.isUncertain()) return "Uncertain";
  return "Bad";
}

const char* StatusCode::name() const { return statusCodeName(*this); }

}  // namespace qiro::opcua
