#include "admin/rest/RestTelemetryClient.h"

#include "admin/rest/RestRequest.h"
#include "admin/rest/RestText.h"

namespace qiro::admin::rest {

RestTelemetryClient::RestTelemetryClient(IHttpsTransport& transport, RestEndpoint endpoint)
    : transport_(transport), endpoint_(std::move(endpoint)) {}

bool RestTelemetryClient::Login(const std::u16string& userName, const std::u16string& password) {
  // The credentials travel in the query (the service's protocol): this path
  // is never logged or shown.
  RestRequest request(transport_, endpoint_);
  request.Path = Utf8ToWide("/api/users/login?username=" + PercentEncode(WideToUtf8(userName)) +
                            "&password=" + PercentEncode(WideToUtf8(password)));
  if (!request.Perform(0)) return false;
  auto token = ParseLoginReply(request.ReplyText());
  if (!token) return false;
  token_ = std::move(*token);
  loggedIn_ = true;
  return true;
}

std::optional<std::string> RestTelemetryClient::GetWithToken(const char16_t* path) {
  if (!loggedIn_) return std::nullopt;
  RestRequest request(transport_, endpoint_);
  request.Path = path;
  request.ExtraHeader = u"Authorization: " + token_;
  if (!request.Perform(1)) return std::nullopt;
  return std::string(request.ReplyText());
}

bool RestTelemetryClient::LoadReadingTypes() {
  auto reply = GetWithToken(u"/api/data/reading_types");
  if (!reply) return false;
  ParseReadingTypes(*reply, readingTypes_);
  return !readingTypes_.empty();
}

void RestTelemetryClient::LoadObjects(RestTreeBuilder& tree) {
  auto reply = GetWithToken(u"/api/object/get_object_list");
  if (!reply) return;
  for (RestObjectRow& row : ParseObjectList(*reply)) {
    RestObjectEntry& entry = objects_[row.id];
    // A repeated id replaces the entry; its earlier item goes with it.
    if (entry.item != 0) tree.DeleteItem(entry.item);
    entry = {row.name, tree.InsertObject(row.name), 0};
  }
}

void RestTelemetryClient::LoadPlaces(RestTreeBuilder& tree) {
  auto reply = GetWithToken(u"/api/place/get_all");
  if (!reply) return;
  for (const RestPlaceRow& row : ParsePlaces(*reply)) {
    auto object = objects_.find(row.objectId);
    if (object == objects_.end() || object->second.item == 0) continue;
    RestTreeItem place = tree.InsertPlace(object->second.item, row.name);
    ++object->second.places;
    for (int32_t typeId : row.readingTypes) tree.InsertReading(place, typeId, row.id);
  }
}

void RestTelemetryClient::DeleteEmptyObjects(RestTreeBuilder& tree) {
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (it->second.places == 0) {
      if (it->second.item != 0) tree.DeleteItem(it->second.item);
      it = objects_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace qiro::admin::rest
