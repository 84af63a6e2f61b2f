// Framing of requests before they reach the HTTP library: where a request
// ends and which ones are refused unread.
#include <gtest/gtest.h>

#include <string>

#include "service/httpserv/RequestFrame.h"

namespace qiro::service::httpserv {
namespace {

using Kind = RequestFrame::Kind;

// Builds header lines with distinct names and leaves the blank line that ends the head to the
// caller. With `valueBytes` 1 the first line is "X-0: v\r\n", 8 bytes.
std::string Headers(size_t count, size_t valueBytes) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
  return text;
}

// Both case tables use this string, so it has to stand above them: objects at namespace scope in
// one file are initialized from top to bottom.
const std::string kGet = "GET /help HTTP/1.1\r\nHost: x\r\n\r\n";

struct FrameCase {
  const char* name;
  std::string bytes;
  Kind kind;
  size_t length;  // Complete
  int status;     // Rejected
};

// GoogleTest picks this up by overload, so a failure shows the case name instead of a dump of the
// struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, KindLengthAndStatus) {
  const auto& c = GetParam();
  RequestFrame frame = FrameRequest(c.bytes);
  EXPECT_EQ(frame.kind, c.kind);
  // Length and status each matter for one kind only; the zeros that fill them elsewhere in the
  // table are not compared.
  if (c.kind == Kind::Complete) {
    EXPECT_EQ(frame.length, c.length);
  }
  if (c.kind == Kind::Rejected) {
    EXPECT_EQ(frame.status, c.status);
  }
}

// With its line end this is 5 + 8200 + 11 = 8216 bytes.
const std::string kLongLine = "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n";

// Lengths run from the first byte through the body and leave out what follows. BodyWhole has 17
// bytes of request line, 19 of Content-Length, 2 of blank line and 3 of body, so 41, and "GET"
// stays behind for the next request. A head can be refused before its blank line arrives:
// HeadTooLarge holds 16 + 9 * 2007 = 18079 bytes without an end and still expects 431.
const FrameCase kFrameCases[] = {
    {"Empty", "", Kind::Incomplete, 0, 0},
    {"WholeGet", kGet, Kind::Complete, kGet.size(), 0},
    {"HeadNotEnded", "GET /help HTTP/1.1\r\nHost: x\r\n", Kind::Incomplete, 0, 0},
    {"LineFeedsOnly", "GET / HTTP/1.1\nHost: x\n\n", Kind::Complete, 24, 0},
    {"SecondRequestBehind", kGet + "GET /x HTTP/1.1\r\n", Kind::Complete, kGet.size(), 0},
    {"BodyWhole", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET", Kind::Complete, 41, 0},
    {"BodyNotYetWhole", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", Kind::Incomplete, 0, 0},
    {"SameLengthTwice", "POST / HTTP/1.1\r\ncontent-length: 1\r\nContent-Length:1 \r\n\r\nx", Kind::Complete, 58, 0},
    {"BodyTooLarge", "POST / HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", Kind::Rejected, 0, 413},
    {"HugeLength", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Kind::Rejected, 0, 400},
    {"LengthNotANumber", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Kind::Rejected, 0, 400},
    {"LengthsDiffer", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Kind::Rejected, 0, 400},
    {"TransferCoding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Kind::Rejected, 0, 411},
    {"RequestLineTooLongUnended", "GET /" + std::string(9000, 'a'), Kind::Rejected, 0, 414},
    {"RequestLineTooLong", kLongLine + "\r\n", Kind::Rejected, 0, 414},
    {"HundredHeaders", "GET / HTTP/1.1\r\n" + Headers(100, 1) + "\r\n", Kind::Complete, 16 + Headers(100, 1).size() + 2,
     0},
    {"TooManyHeaders", "GET / HTTP/1.1\r\n" + Headers(101, 1) + "\r\n", Kind::Rejected, 0, 431},
    {"HeadTooLarge", "GET / HTTP/1.1\r\n" + Headers(9, 2000), Kind::Rejected, 0, 431},
    {"HeaderBombUnended", "GET / HTTP/1.1\r\n" + std::string(20000, 'h'), Kind::Rejected, 0, 431},
};

// The case names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, Frames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, HeadAtTheLimitIsWholeAndOneByteMoreIsNot) {
  RequestLimits limits;
  std::string start = "GET / HTTP/1.1\r\nX: ";
  // The value fills what the 19 bytes of `start` and the 4 closing bytes leave of the limit.
  std::string head = start + std::string(limits.maxHeadBytes - start.size() - 4, 'v') + "\r\n\r\n";
  ASSERT_EQ(head.size(), limits.maxHeadBytes);
  EXPECT_EQ(FrameRequest(head, limits).kind, Kind::Complete);
  // The extra byte goes into the header value, so the head stays well formed and only its size
  // changes.
  head.insert(start.size(), "v");
  EXPECT_EQ(FrameRequest(head, limits).status, 431);
}

struct RangeCase {
  const char* name;
  std::string request;
  std::string kept;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeHeaders : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeHeaders, AreDroppedFromTheHeadOnly) { EXPECT_EQ(WithoutRangeHeaders(GetParam().request), GetParam().kept); }

// In BodyAndNextRequestStay the 14 bytes of body are exactly "Range: bytes=1", and the "\n"
// already lies behind the request; both must survive although they look like a header.
// RequestLineStays shows that the first line is kept whatever it resembles.
const RangeCase kRangeCases[] = {
    {"NoRange", kGet, kGet},
    {"OneRange", "GET /help HTTP/1.1\r\nRange: bytes=0-1\r\nHost: x\r\n\r\n", kGet},
    {"AnyCaseAndBlanks", "GET /help HTTP/1.1\r\nHost: x\r\nrANGE :bytes=0-1,2-3\r\nRange:\r\n\r\n", kGet},
    {"LineFeedsOnly", "GET / HTTP/1.1\nRange: bytes=1-\nHost: x\n\n", "GET / HTTP/1.1\nHost: x\n\n"},
    {"OtherNamesStay", "GET / HTTP/1.1\r\nIf-Range: x\r\nRanges: y\r\nX: Range: z\r\n\r\n",
     "GET / HTTP/1.1\r\nIf-Range: x\r\nRanges: y\r\nX: Range: z\r\n\r\n"},
    {"BodyAndNextRequestStay", "POST / HTTP/1.1\r\nContent-Length: 14\r\nRange: bytes=0-0\r\n\r\nRange: bytes=1\n",
     "POST / HTTP/1.1\r\nContent-Length: 14\r\n\r\nRange: bytes=1\n"},
    {"RequestLineStays", "Range: x\r\n\r\n", "Range: x\r\n\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, RangeHeaders, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosingAnswer, StatusLineAndClose) {
  for (int status : {400, 408, 411, 413, 414, 431, 500, 503}) {
    std::string answer(ClosingAnswer(status));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0), 0u) << status;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << status;
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n") << status;
  }
}

}  // namespace
}  // namespace qiro::service::httpserv
