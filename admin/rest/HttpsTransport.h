// The one narrow way the REST telemetry client reaches the network: a single
// HTTPS request, the whole reply read, with the server's certificate checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qiro::admin::rest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string method;  // "GET" or "POST"
  std::string host;
  int port = 443;
  std::string target;  // path and query, already encoded
  HeaderList headers;  // in sending order
  std::string body;
};

enum class HttpsError {
  None,
  BadRequest,   // a header or target that cannot go on the wire as it is
  Connect,      // no connection (refused, unreachable, connect timeout)
  Tls,          // the TLS handshake failed for another reason
  Certificate,  // the server's certificate failed verification
  Transfer,     // sending or reading failed or timed out (connection dropped)
  TooLarge,     // the reply went over the size cap
  Trust,        // the configured CA file could not be read
};

struct HttpsReply {
  bool sent = false;  // request sent and the whole reply read
  int status = 0;     // looked at by nobody but tests: any body counts
  std::string body;
  HttpsError error = HttpsError::None;
};

class IHttpsTransport {
 public:
  virtual ~IHttpsTransport() = default;
  virtual HttpsReply Send(const HttpsRequest& request) = 0;
};

// Trust for the server's certificate: the system's CA store, plus the CA
// certificates of `caFile` (PEM) when it is set.
struct TlsTrust {
  std::string caFile;
};

// Bounds, so that the window thread never waits without end and a reply
// never grows without end.
struct TransportLimits {
  std::chrono::seconds connectTimeout{10};
  std::chrono::seconds readTimeout{30};
  std::chrono::seconds writeTimeout{30};
  size_t maxReplyBytes = 32u << 20;
};

// cpp-httplib with OpenSSL. Verification is always on (chain, validity and
// host name); redirects are not followed; nothing is logged.
class HttplibTransport : public IHttpsTransport {
 public:
  explicit HttplibTransport(TlsTrust trust = {}, TransportLimits limits = {});
  HttpsReply Send(const HttpsRequest& request) override;

 private:
  TlsTrust trust_;
  TransportLimits limits_;
};

}  // namespace qiro::admin::rest
