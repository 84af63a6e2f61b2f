// Parsing the JSON replies of the REST telemetry service (cJSON). Members are
// found by name ignoring ASCII case (first match); only JSON strings count as
// strings; ids are decimal prefixes of their text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiro::admin::rest {

// Longest token kept; a longer one refuses the login rather than being cut.
inline constexpr size_t kMaxTokenLength = 8192;

struct RestReadingType {
  std::u16string name;
  std::u16string shortName;
  std::u16string mes;  // unit of measure
};

struct RestObjectRow {
  int32_t id = 0;
  std::u16string name;
};

struct RestPlaceRow {
  int32_t id = 0;
  int32_t objectId = 0;
  std::u16string name;
  std::vector<int32_t> readingTypes;  // from "crt", only ids > 0
};

// The token of a successful login: a JSON object whose "status" is the string
// "ok" (any case) and whose "token" is a string of at most kMaxTokenLength
// characters without control characters. Otherwise nullopt.
std::optional<std::u16string> ParseLoginReply(std::string_view reply);

// Reading types into `table` (a repeated id replaces the earlier entry).
// False when the reply is not a JSON array.
bool ParseReadingTypes(std::string_view reply, std::map<int32_t, RestReadingType>& table);

// Elements with string "id" and "object_name", in reply order.
std::vector<RestObjectRow> ParseObjectList(std::string_view reply);

// Elements with string "id", "name" and "oid", in reply order.
std::vector<RestPlaceRow> ParsePlaces(std::string_view reply);

// "crt": ids split at commas, empty pieces skipped, ids <= 0 dropped.
std::vector<int32_t> ParseReadingTypeList(std::u16string_view crt);

}  // namespace qiro::admin::rest
