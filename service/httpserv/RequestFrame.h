// Framing of one HTTP/1.1 request at the start of the bytes a connection has
// received, within fixed bounds, before any of it reaches the HTTP library:
// the library itself caps neither the number nor the size of header lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qiro::service::httpserv {

struct RequestLimits {
  size_t maxRequestLineBytes = 8192;  // the line with its line break; beyond: 414
  size_t maxHeadBytes = 16 * 1024;    // request line, header lines and the blank line; beyond: 431
  size_t maxHeaderCount = 100;        // beyond: 431
  size_t maxBodyBytes = 4096;         // the commands take none; beyond: 413
};

struct RequestFrame {
  enum class Kind {
    Incomplete,  // the request may still complete within the bounds
    Complete,    // `length` bytes make the whole request, head and body
    Rejected,    // answer `status` and close
  };
  Kind kind = Kind::Incomplete;
  size_t length = 0;
  int status = 0;
};

// Frames the request that `bytes` begin with. Lines end with LF (a CR before
// it is allowed); a body is only what "Content-Length" announces. A request
// that names a transfer coding is refused with 411, one with a malformed or
// repeated differing length with 400.
RequestFrame FrameRequest(std::string_view bytes, const RequestLimits& limits = {});

// A complete request without its "Range" header lines. Command answers are
// always whole: the library would cut one into as many parts as a client
// names, thousands from one small request.
std::string WithoutRangeHeaders(std::string_view request);

// The bytes of a response that refuses a request and closes the connection
// (no body); also for 408, 500 and 503 (any other status).
std::string_view ClosingAnswer(int status);

}  // namespace qiro::service::httpserv
