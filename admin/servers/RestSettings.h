// The REST telemetry service as the administrator's profile configures it
// (section "REST": "Endpoint" and "CAFile").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin/rest/RestEndpoint.h"

namespace qiro::admin {

// The endpoint in effect: the built-in one unless "Endpoint" names another;
// nullopt when "Endpoint" is not a usable endpoint (nothing is sent then).
std::optional<rest::RestEndpoint> ConfiguredRestEndpoint();

// Why requests for the server URL `url` are not sent to `endpoint` (the
// log line), nullopt when it names the endpoint. The account goes only to
// the host the operator named.
std::optional<std::u16string> RestUrlRefusal(std::u16string_view url, const rest::RestEndpoint& endpoint);

// The service URL shown on the "OPC WEB" page and kept as the server's URL:
// the endpoint's base with "api"; the "Endpoint" text as it is when unusable.
std::u16string ConfiguredRestServiceUrl();

}  // namespace qiro::admin
