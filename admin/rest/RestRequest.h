// One request to the REST telemetry service and its reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin/rest/HttpsTransport.h"
#include "admin/rest/RestEndpoint.h"

namespace qiro::admin::rest {

inline constexpr char kRestUserAgent[] = "QiroGIS 2021";

struct RestRequest {
  RestRequest(IHttpsTransport& transport, const RestEndpoint& endpoint);

  std::u16string Host;
  int Port = 443;
  std::u16string UserName;  // for the Basic authorization header
  std::u16string Password;
  std::u16string Path;         // path with query, encoded
  std::u16string Body;         // sent as UTF-8 with a POST
  std::u16string ExtraHeader;  // "Name: value"; empty = none
  std::vector<char> Reply;     // reply body and a terminating NUL; empty before a reply
  int32_t ReplySize = 0;       // bytes of Reply including the NUL
  HttpsError Error = HttpsError::None;

  // Non-zero: GET, zero: POST. 1 when the request was sent and its whole
  // reply read, whatever the status; 0 otherwise.
  int Perform(int get);

  // The headers in sending order: User-Agent, the Basic authorization,
  // Content-Type, then ExtraHeader (on GET it replaces a header of its name).
  HeaderList Headers(bool get) const;

  std::string_view ReplyText() const;  // without the NUL

 private:
  IHttpsTransport& transport_;
};

}  // namespace qiro::admin::rest
