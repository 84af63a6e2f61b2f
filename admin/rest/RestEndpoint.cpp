#include "admin/rest/RestEndpoint.h"

#include "admin/rest/RestText.h"

namespace qiro::admin::rest {

namespace {

constexpr char kBuiltInHost[] = "telemetry.qirogis.ru";

bool IsHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

}  // namespace

std::u16string RestEndpoint::Url() const {
  std::string url = "https://" + host;
  if (port != 443) url += ":" + std::to_string(port);
  return Utf8ToWide(url + "/");
}

RestEndpoint BuiltInRestEndpoint() { return {kBuiltInHost, 443, {}}; }

std::optional<RestEndpoint> ParseRestEndpointUrl(std::u16string_view url) {
  constexpr std::u16string_view kScheme = u"https://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  url.remove_prefix(kScheme.size());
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

std::optional<RestEndpoint> RestEndpointFromSettings(std::u16string_view url, std::u16string_view caFile) {
  std::optional<RestEndpoint> endpoint = url.empty() ? BuiltInRestEndpoint() : ParseRestEndpointUrl(url);
  if (endpoint) endpoint->caFile = WideToUtf8(caFile);
  return endpoint;
}

}  // namespace qiro::admin::rest
