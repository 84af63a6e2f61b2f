#include "admin/rest/RestRequest.h"

#include <strings.h>

#include "admin/rest/RestText.h"

namespace qiro::admin::rest {

namespace {

HeaderList::iterator FindHeader(HeaderList& headers, const std::string& name) {
  for (auto it = headers.begin(); it != headers.end(); ++it)
    if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
  return headers.end();
}

void AddIfAbsent(HeaderList& headers, std::string name, std::string value) {
  if (FindHeader(headers, name) == headers.end()) headers.emplace_back(std::move(name), std::move(value));
}

// "Name: value" without a trailing line end; an empty name when malformed.
std::pair<std::string, std::string> SplitHeaderLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  size_t value = line.find_first_not_of(' ', colon + 1);
  return {line.substr(0, colon), value == std::string::npos ? "" : line.substr(value)};
}

}  // namespace

RestRequest::RestRequest(IHttpsTransport& transport, const RestEndpoint& endpoint)
    : Host(Utf8ToWide(endpoint.host)), Port(endpoint.port), transport_(transport) {}

HeaderList RestRequest::Headers(bool get) const {
  HeaderList headers;
  AddIfAbsent(headers, "User-Agent", kRestUserAgent);
  AddIfAbsent(headers, "Authorization", "Basic " + Base64Encode(WideToUtf8(UserName + u":" + Password)));
  AddIfAbsent(headers, "Content-Type", "application/json");
  if (!ExtraHeader.empty()) {
    auto [name, value] = SplitHeaderLine(WideToUtf8(ExtraHeader));
    if (name.empty()) {
      headers.emplace_back(WideToUtf8(ExtraHeader), "");  // refused by the transport
    } else if (auto it = FindHeader(headers, name); it == headers.end()) {
      headers.emplace_back(std::move(name), std::move(value));
    } else if (get) {
      it->second = std::move(value);
    }
  }
  return headers;
}

int RestRequest::Perform(int get) {
  Reply.clear();
  ReplySize = 0;
  Error = HttpsError::None;
  HttpsRequest request{get ? "GET" : "POST", WideToUtf8(Host),  Port,
                       WideToUtf8(Path),     Headers(get != 0), get ? std::string() : WideToUtf8(Body)};
  HttpsReply reply = transport_.Send(request);
  Error = reply.error;
  if (!reply.sent) return 0;
  Reply.assign(reply.body.begin(), reply.body.end());
  Reply.push_back('\0');
  ReplySize = int32_t(Reply.size());
  return 1;
}

std::string_view RestRequest::ReplyText() const {
  return Reply.empty() ? std::string_view() : std::string_view(Reply.data(), Reply.size() - 1);
}

}  // namespace qiro::admin::rest
