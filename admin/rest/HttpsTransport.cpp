/*
 * Sends one HTTPS request through cpp-httplib and returns the reply or a reason for failure. A
 * request is first checked for characters that would break the message's lines, then a client and
 * certificate store are built for this call alone, and the body is collected under a size cap. No
 * connection is kept between calls.
 */
#include "admin/rest/HttpsTransport.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <algorithm>

namespace qiro::admin::rest {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
// count as control characters.
bool HasControlCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// A line break in the target or a header would start a new header line, and a space would end the
// target early.
bool FitsOnTheWire(const HttpsRequest& request) {
  if (request.target.empty() || request.target[0] != '/' || HasControlCharacter(request.target) ||
      request.target.find(' ') != std::string::npos)
    return false;
  for (const auto& [name, value] : request.headers)
    if (name.empty() || HasControlCharacter(name) || name.find(':') != std::string::npos || HasControlCharacter(value))
      return false;
  return true;
}

HttpsError ErrorOf(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection: return HttpsError::Connect;
    case httplib::Error::SSLConnection: return HttpsError::Tls;
    case httplib::Error::SSLServerVerification: return HttpsError::Certificate;
    default: return HttpsError::Transfer;
  }
}

}  // namespace

HttplibTransport::HttplibTransport(TlsTrust trust, TransportLimits limits)
    : trust_(std::move(trust)), limits_(limits) {}

HttpsReply HttplibTransport::Send(const HttpsRequest& request) {
  HttpsReply reply;
  if (!FitsOnTheWire(request)) {
    reply.error = HttpsError::BadRequest;
    return reply;
  }
  httplib::SSLClient client(request.host, request.port);
  client.enable_server_certificate_verification(true);
  // The system store plus the configured CA; the client owns the store.
  X509_STORE* store = X509_STORE_new();
  // The tests stop at the first failure, so a null store is not used further. X509_STORE_free
  // accepts null.
  if (store == nullptr || X509_STORE_set_default_paths(store) != 1 ||
      (!trust_.caFile.empty() && X509_STORE_load_file(store, trust_.caFile.c_str()) != 1)) {
    X509_STORE_free(store);
    reply.error = HttpsError::Trust;
    return reply;
  }
  client.set_ca_cert_store(store);
  client.set_follow_location(false);
  client.set_url_encode(false);  // the query is encoded by the caller
  client.set_keep_alive(false);
  client.set_connection_timeout(limits_.connectTimeout);
  client.set_read_timeout(limits_.readTimeout);
  client.set_write_timeout(limits_.writeTimeout);

  httplib::Request req;
  req.method = request.method;
  req.path = request.target;
  for (const auto& [name, value] : request.headers) req.headers.emplace(name, value);
  req.body = request.body;
  bool overflow = false;
  // Checks before appending, so a body of exactly maxReplyBytes is accepted and one byte more
  // stops the transfer.
  req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
    if (reply.body.size() + size > limits_.maxReplyBytes) {
      overflow = true;
      return false;
    }
    reply.body.append(data, size);
    return true;
  };

  httplib::Response res;
  httplib::Error error = httplib::Error::Success;
  reply.sent = client.send(req, res, error);
  reply.status = res.status;
  // Stopping the receiver also makes send fail, so the flag is looked at first to tell TooLarge
  // from a Transfer error.
  if (!reply.sent) reply.error = overflow ? HttpsError::TooLarge : ErrorOf(error);
  return reply;
}

}  // namespace qiro::admin::rest
