/*
 * Finds where one request ends by walking its lines, and cuts Range lines out of a request already
 * framed. FrameRequest keeps no state between calls: it scans from the first byte each time, so it
 * needs the whole input so far, not only the new bytes. Header lines feed BodyHeaders, whose
 * findings are judged once the blank line is reached. WithoutRangeHeaders relies on the same line
 * rules to find the end of the head.
 */
#include "service/httpserv/RequestFrame.h"

#include <charconv>
#include <optional>

namespace qiro::service::httpserv {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<size_t> ParseLength(std::string_view value) {
  value = Trim(value);
  size_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // Digits must fill the whole trimmed value: "5, 5" stops at the comma and fails, as do a sign,
  // an empty value and a number too large for size_t.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

RequestFrame Reject(int status) { return {RequestFrame::Kind::Rejected, 0, status}; }

// What the header lines say about a body.
struct BodyHeaders {
  std::optional<size_t> contentLength;
  bool malformedLength = false;
  bool transferCoding = false;

  void Add(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    if (EqualsNoCase(name, "Transfer-Encoding")) {
      transferCoding = true;
    } else if (EqualsNoCase(name, "Content-Length")) {
      auto length = ParseLength(value);
      // Repeats of the same length pass, so 5 and 5 give 5, while 5 and 6 set the flag. No later
      // line clears it.
      if (!length || (contentLength && *contentLength != *length))
        malformedLength = true;
      else
        contentLength = length;
    }
  }
};

}  // namespace

RequestFrame FrameRequest(std::string_view bytes, const RequestLimits& limits) {
  BodyHeaders body;
  size_t lineStart = 0, headerCount = 0;
  for (;;) {
    size_t lineEnd = bytes.find('\n', lineStart);
    bool firstLine = lineStart == 0;
    // Without a line feed yet, the bytes received so far count as the line, so an endless line is
    // rejected as soon as it passes a bound rather than waited for.
    size_t lineBytes = (lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1) - lineStart;
    if (firstLine && lineBytes > limits.maxRequestLineBytes) return Reject(414);
    if (lineStart + lineBytes > limits.maxHeadBytes) return Reject(431);
    if (lineEnd == std::string_view::npos) return {};
    std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lineStart = lineEnd + 1;
    if (firstLine) continue;
    if (line.empty()) break;
    if (++headerCount > limits.maxHeaderCount) return Reject(431);
    body.Add(line);
  }
  // Judged only after the whole head, so the order of the lines does not matter: a request with
  // both a transfer coding and a bad length gets 411.
  if (body.transferCoding) return Reject(411);
  if (body.malformedLength) return Reject(400);
  size_t bodyBytes = body.contentLength.value_or(0);
  if (bodyBytes > limits.maxBodyBytes) return Reject(413);
  // lineStart is now just past the blank line and never beyond the input, so the subtraction
  // cannot wrap. With a 60-byte head and a length of 10, 65 bytes are incomplete and 70 complete;
  // bytes after that stay outside the returned length.
  if (bytes.size() - lineStart < bodyBytes) return {};
  return {RequestFrame::Kind::Complete, lineStart + bodyBytes, 0};
}

std::string WithoutRangeHeaders(std::string_view request) {
  std::string kept;
  kept.reserve(request.size());
  // The head ends at the first empty line, as FrameRequest finds it.
  size_t lineStart = request.find('\n');
  if (lineStart == std::string_view::npos) return std::string(request);
  kept.append(request.substr(0, ++lineStart));
  while (lineStart < request.size()) {
    size_t lineEnd = request.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) break;
    std::string_view line = request.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    // The whole name is compared, so If-Range and Content-Range lines stay.
    bool range = colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), "Range");
    if (!range) kept.append(request.substr(lineStart, lineEnd + 1 - lineStart));
    lineStart = lineEnd + 1;
  }
  // Copies from the blank line on unchanged. Body text that looks like a Range line is kept, and
  // Content-Length still matches the body.
  kept.append(request.substr(lineStart));
  return kept;
}

// The views point at string literals, which live as long as the program, so callers need not copy
// them.
std::string_view ClosingAnswer(int status) {
  switch (status) {
    case 400: return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 408: return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 411: return "HTTP/1.1 411 Length Required\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 413: return "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 414: return "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 500: return "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case 431:
      return "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
             "Content-Length: 0\r\n\r\n";
    default: return "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  }
}

}  // namespace qiro::service::httpserv
