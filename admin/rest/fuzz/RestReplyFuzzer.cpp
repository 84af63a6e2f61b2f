// Every reply parser of the REST telemetry client on the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "admin/rest/RestReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  qiro::admin::rest::ParseLoginReply(reply);
  std::map<int32_t, qiro::admin::rest::RestReadingType> table;
  qiro::admin::rest::ParseReadingTypes(reply, table);
  qiro::admin::rest::ParseObjectList(reply);
  qiro::admin::rest::ParsePlaces(reply);
  return 0;
}
