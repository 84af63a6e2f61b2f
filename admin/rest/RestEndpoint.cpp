/*
 * Turns the endpoint settings into a host, port and CA file, and compares other URLs with the
 * result. Parsing is strict, as it decides where requests go, while comparing follows the looser
 * rules for URLs, such as ignoring case. Both treat a missing port as 443.
 */
#include "admin/rest/RestEndpoint.h"

#include "admin/rest/RestText.h"

namespace qiro::admin::rest {

namespace {

constexpr char kBuiltInHost[] = "telemetry.qirogis.ru";

bool IsHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The port text of an authority (after the host): empty or digits 1..65535.
std::optional<int> PortOf(std::u16string_view text, int fallback) {
  if (text.empty()) return fallback;
  // Five digits give at most 99999, so the sum below cannot overflow an int. Leading zeros count
  // towards the five.
  if (text.size() > 5) return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

}  // namespace

EndpointMismatch CompareWithEndpoint(std::u16string_view url, const RestEndpoint& endpoint) {
  const size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos || !EqualsNoCaseAscii(url.substr(0, schemeEnd), u"https"))
    return EndpointMismatch::Scheme;
  std::u16string_view authority = url.substr(schemeEnd + 3);
  // The authority is cut off first, so that a colon or '@' in the path or query is not taken for
  // part of it.
  authority = authority.substr(0, authority.find_first_of(u"/?#"));
  if (authority.find(u'@') != std::u16string_view::npos) return EndpointMismatch::Host;
  // A bracketed (IPv6) host never equals the endpoint's host name.
  const size_t colon = authority.rfind(u':');
  const std::u16string_view host = authority.substr(0, colon);
  if (host.empty() || host.front() == u'[' || !EqualsNoCaseAscii(host, Utf8ToWide(endpoint.host)))
    return EndpointMismatch::Host;
  const std::optional<int> port =
      PortOf(colon == std::u16string_view::npos ? std::u16string_view() : authority.substr(colon + 1), 443);
  // A port that could not be read is an empty optional, which equals no number, so it gives Port
  // as well.
  return port == endpoint.port ? EndpointMismatch::None : EndpointMismatch::Port;
}

std::u16string RestEndpoint::Url() const {
  std::string url = "https://" + host;
  if (port != 443) url += ":" + std::to_string(port);
  return Utf8ToWide(url + "/");
}

RestEndpoint BuiltInRestEndpoint() { return {kBuiltInHost, 443, {}}; }

std::optional<RestEndpoint> ParseRestEndpointUrl(std::u16string_view url) {
  constexpr std::u16string_view kScheme = u"https://";
  // The scheme must be in lower case here, unlike in CompareWithEndpoint.
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
  // Only one slash is removed. A second one, or a path, stays in the host or port text and is
  // refused there.
  if (!url.empty() && url.back() == u'/') url.remove_suffix(1);
  size_t colon = url.find(u':');
  std::u16string_view host = url.substr(0, colon);
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char16_t c : host)
    if (!IsHostCharacter(c)) return std::nullopt;
  RestEndpoint endpoint{WideToUtf8(host), 443, {}};
  if (colon != std::u16string_view::npos) {
    std::u16string_view port = url.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    int value = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') return std::nullopt;
      value = value * 10 + (c - u'0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    endpoint.port = value;
  }
  return endpoint;
}

// The CA file is set on the built-in endpoint too, so it works without a URL setting. A bad URL
// gives nullopt and does not fall back to the built-in endpoint.
std::optional<RestEndpoint> RestEndpointFromSettings(std::u16string_view url, std::u16string_view caFile) {
  std::optional<RestEndpoint> endpoint = url.empty() ? BuiltInRestEndpoint() : ParseRestEndpointUrl(url);
  if (endpoint) endpoint->caFile = WideToUtf8(caFile);
  return endpoint;
}

}  // namespace qiro::admin::rest
