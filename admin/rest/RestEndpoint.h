// Where the REST telemetry service is reached: one built-in endpoint, which
// the administrator's settings can point elsewhere (section "REST": "Endpoint"
// an https URL, "CAFile" a PEM file of extra trusted CA certificates).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiro::admin::rest {

inline constexpr char16_t kRestSettingsSection[] = u"REST";
inline constexpr char16_t kRestEndpointEntry[] = u"Endpoint";
inline constexpr char16_t kRestCaFileEntry[] = u"CAFile";

struct RestEndpoint {
  std::string host;
  int port = 443;
  std::string caFile;  // empty: the system's CA store alone

  std::u16string Url() const;  // "https://host/" or "https://host:port/"
};

RestEndpoint BuiltInRestEndpoint();

// "https://host[:port][/]" with a host of letters, digits, '.' and '-';
// anything else is refused (nullopt).
std::optional<RestEndpoint> ParseRestEndpointUrl(std::u16string_view url);

// How a URL differs from an endpoint where it matters for where requests
// go: scheme, host or port.
enum class EndpointMismatch { None, Scheme, Host, Port };

// Compares `url` with the endpoint as URLs are compared: the scheme
// ("https") and the host without regard to case, a missing port as 443, the
// path and what follows it ignored. A URL with user information before the
// host, or without "scheme://", does not name the endpoint.
EndpointMismatch CompareWithEndpoint(std::u16string_view url, const RestEndpoint& endpoint);

// The endpoint from the two settings: the built-in one when `url` is empty,
// nullopt when `url` is not a usable endpoint (nothing is sent then).
std::optional<RestEndpoint> RestEndpointFromSettings(std::u16string_view url, std::u16string_view caFile);

}  // namespace qiro::admin::rest
