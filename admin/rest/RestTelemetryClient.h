// The four calls of the REST tag browser, in the order it makes them: login,
// reading types, object list, places. The loads send nothing before a
// successful login. Objects, places and readings go into a tree through
// `RestTreeBuilder`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "admin/rest/HttpsTransport.h"
#include "admin/rest/RestEndpoint.h"
#include "admin/rest/RestReplies.h"

namespace qiro::admin::rest {

// An item of the browser's tree; 0 = none.
using RestTreeItem = uintptr_t;

class RestTreeBuilder {
 public:
  virtual ~RestTreeBuilder() = default;
  virtual RestTreeItem InsertObject(const std::u16string& name) = 0;
  virtual RestTreeItem InsertPlace(RestTreeItem object, const std::u16string& name) = 0;
  virtual void InsertReading(RestTreeItem place, int32_t typeId, int32_t placeId) = 0;
  virtual void DeleteItem(RestTreeItem item) = 0;
};

struct RestObjectEntry {
  std::u16string name;
  RestTreeItem item = 0;
  int places = 0;
};

class RestTelemetryClient {
 public:
  RestTelemetryClient(IHttpsTransport& transport, RestEndpoint endpoint);

  bool Login(const std::u16string& userName, const std::u16string& password);
  // True when the request succeeded and the table is not empty afterwards.
  bool LoadReadingTypes();
  void LoadObjects(RestTreeBuilder& tree);
  void LoadPlaces(RestTreeBuilder& tree);
  // Objects that got no place are taken out of the tree and the table.
  void DeleteEmptyObjects(RestTreeBuilder& tree);

  bool loggedIn() const { return loggedIn_; }
  const std::u16string& token() const { return token_; }
  const std::map<int32_t, RestReadingType>& readingTypes() const { return readingTypes_; }
  const std::map<int32_t, RestObjectEntry>& objects() const { return objects_; }
  const RestEndpoint& endpoint() const { return endpoint_; }

 private:
  // GET with the token header; the reply text, or nullopt when nothing came.
  std::optional<std::string> GetWithToken(const char16_t* path);

  IHttpsTransport& transport_;
  RestEndpoint endpoint_;
  std::u16string token_;
  bool loggedIn_ = false;
  std::map<int32_t, RestReadingType> readingTypes_;
  std::map<int32_t, RestObjectEntry> objects_;
};

}  // namespace qiro::admin::rest
