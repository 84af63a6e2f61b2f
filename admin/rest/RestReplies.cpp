/*
 * Turns the JSON replies of the service into tokens, tables and rows. Each parser reads the text
 * into a cJSON tree that is freed on return, checks the outermost type and copies the members out
 * as wide strings. Text that is not JSON gives a null tree, which fails the type check, so it
 * needs no separate test. List elements lacking a required member are left out without failing the
 * rest.
 */
#include "admin/rest/RestReplies.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>

#include "admin/rest/RestText.h"
#include "platform/text/Text.h"

namespace qiro::admin::rest {

namespace {

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Leading bytes up to 0x20 and a UTF-8 byte-order mark are skipped.
Json ParseJson(std::string_view reply) {
  size_t start = 0;
  while (start < reply.size() && uint8_t(reply[start]) <= 0x20) ++start;
  reply.remove_prefix(start);
  if (reply.substr(0, 3) == "\xEF\xBB\xBF") reply.remove_prefix(3);
  // The length is passed because a string_view need not end in a zero.
  return Json(cJSON_ParseWithLength(reply.data(), reply.size()));
}

// cJSON_GetObjectItem matches names ignoring case and returns the first.
std::optional<std::u16string> StringMember(const cJSON* item, const char* name) {
  // A missing member gives null, which cJSON_IsString answers with false, so missing and
  // non-string members both end as nullopt.
  const cJSON* member = cJSON_GetObjectItem(item, name);
  if (!cJSON_IsString(member) || member->valuestring == nullptr) return std::nullopt;
  return Utf8ToWide(member->valuestring);
}

std::u16string StringMemberOrEmpty(const cJSON* item, const char* name) {
  return StringMember(item, name).value_or(std::u16string());
}

// An empty token passes, as only length and control characters are checked.
bool IsUsableToken(std::u16string_view token) {
  return token.size() <= kMaxTokenLength &&
         std::none_of(token.begin(), token.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

// The usable elements of a JSON array reply, in order; none when the reply
// is not an array.
template <class Row, class RowOf>
std::vector<Row> RowsOf(std::string_view reply, RowOf rowOf) {
  std::vector<Row> rows;
  Json json = ParseJson(reply);
  if (!cJSON_IsArray(json.get())) return rows;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, json.get()) {
    if (auto row = rowOf(item)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

std::optional<std::u16string> ParseLoginReply(std::string_view reply) {
  Json json = ParseJson(reply);
  if (!cJSON_IsObject(json.get())) return std::nullopt;
  auto status = StringMember(json.get(), "status");
  if (!status || !text::EqualsNoCase(*status, u"ok")) return std::nullopt;
  auto token = StringMember(json.get(), "token");
  if (!token || !IsUsableToken(*token)) return std::nullopt;
  return token;
}

// Adds to the table without clearing it, so entries under other ids stay. An element lacking a
// member is still stored, with empty text in its place. An empty array counts as success.
bool ParseReadingTypes(std::string_view reply, std::map<int32_t, RestReadingType>& table) {
  Json json = ParseJson(reply);
  if (!cJSON_IsArray(json.get())) return false;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, json.get()) {
    int32_t id = DecimalPrefix(StringMemberOrEmpty(item, "id"));
    table[id] = {StringMemberOrEmpty(item, "name"), StringMemberOrEmpty(item, "short"),
                 StringMemberOrEmpty(item, "mes")};
  }
  return true;
}

std::vector<RestObjectRow> ParseObjectList(std::string_view reply) {
  return RowsOf<RestObjectRow>(reply, [](const cJSON* item) -> std::optional<RestObjectRow> {
    auto id = StringMember(item, "id");
    auto name = StringMember(item, "object_name");
    if (!id || !name) return std::nullopt;
    return RestObjectRow{DecimalPrefix(*id), std::move(*name)};
  });
}

// "crt" is optional: without it the place is kept with an empty list of reading types, while a
// missing "id", "name" or "oid" drops the row.
std::vector<RestPlaceRow> ParsePlaces(std::string_view reply) {
  return RowsOf<RestPlaceRow>(reply, [](const cJSON* item) -> std::optional<RestPlaceRow> {
    auto id = StringMember(item, "id");
    auto name = StringMember(item, "name");
    auto objectId = StringMember(item, "oid");
    if (!id || !name || !objectId) return std::nullopt;
    return RestPlaceRow{DecimalPrefix(*id), DecimalPrefix(*objectId), std::move(*name),
                        ParseReadingTypeList(StringMemberOrEmpty(item, "crt"))};
  });
}

// For "3,,12,0" the pieces are "3", an empty one, "12" and "0", which gives 3 and 12. Order and
// duplicates are kept.
std::vector<int32_t> ParseReadingTypeList(std::u16string_view crt) {
  std::vector<int32_t> ids;
  while (!crt.empty()) {
    size_t comma = crt.find(u',');
    std::u16string_view piece = crt.substr(0, comma);
    if (!piece.empty())
      if (int32_t id = DecimalPrefix(piece); id > 0) ids.push_back(id);
    // Without a comma the rest becomes empty and the loop ends. A trailing comma ends it the same
    // way.
    crt = comma == std::u16string_view::npos ? std::u16string_view() : crt.substr(comma + 1);
  }
  return ids;
}

}  // namespace qiro::admin::rest
