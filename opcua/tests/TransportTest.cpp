// Endpoint URLs and chunk assembly.

#include <gtest/gtest.h>

#include "opcua/internal/Transport.h"

namespace qiro::opcua {
namespace {

// Each row gives a URL, the expected status and, for good ones, the expected parts. A missing port
// becomes 4840, brackets around an IPv6 host are stripped, and the scheme matches in any case.
// Ports 65535 and 65536 test both sides of the upper limit.
TEST(EndpointUrl, ParsesHostPortAndPath) {
  const struct {
    const char* url;
    StatusCode status;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"opc.tcp://127.0.0.1:4841/UA/Server", status::Good, "127.0.0.1", 4841, "/UA/Server"},
      {"OPC.TCP://plc01", status::Good, "plc01", 4840, ""},
      {"opc.tcp://[::1]:48010", status::Good, "::1", 48010, ""},
      {"opc.tcp://[fe80::1]/x", status::Good, "fe80::1", 4840, "/x"},
      {"opc.tcp://host:65535", status::Good, "host", 65535, ""},
      {"opc.tcp://host:65536", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"opc.tcp://host:0", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"opc.tcp://host:48a0", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"opc.tcp://:4840", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"opc.tcp://[::1", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"http://host:80", status::BadTcpEndpointUrlInvalid, "", 0, ""},
      {"", status::BadTcpEndpointUrlInvalid, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EndpointUrl url;
    ASSERT_EQ(parseEndpointUrl(c.url, url), c.status);
    // A rejected URL promises nothing about the output fields, so they are not compared.
    if (c.status != status::Good) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
  EndpointUrl url;
  // The syntax is fine here; the 5012 characters alone must cause the refusal.
  EXPECT_EQ(parseEndpointUrl("opc.tcp://h/" + std::string(5000, 'x'), url), status::BadTcpEndpointUrlInvalid);
}

// The header takes 8 bytes: three for the type, one for the chunk kind and four for the size. With
// the 4-byte value the chunk is 12 bytes, and the size field counts the header too.
TEST(ChunkHeader, WritesAndReadsTypeKindAndSize) {
  std::string out;
  binary::Writer w(out);
  beginChunk(w, "MSG", 'C');
  w.u32(0xDEADBEEF);
  finishChunk(w, 0);
  ASSERT_EQ(out.size(), 12u);
  const ChunkHeader h = readChunkHeader(reinterpret_cast<const uint8_t*>(out.data()));
  EXPECT_TRUE(h.is("MSG"));
  EXPECT_FALSE(h.is("OPN"));
  EXPECT_EQ(h.chunkType, 'C');
  EXPECT_EQ(h.messageSize, 12u);
}

// Feeds chunks to one assembler per test. Every add passes the same message and status, so a test
// must check them before a later call overwrites them.
class Assembly : public ::testing::Test {
 protected:
  ChunkAssembler::Result add(uint32_t id, char type, std::string_view body) {
    return assembler.add(id, type, body, message, status);
  }
  // At most 10 body bytes and 3 chunks per message, and 2 messages open at once.
  ChunkAssembler assembler{ChunkLimits{10, 3, 2}};
  std::string message;
  StatusCode status;
};

// Chunks are joined by request id, not by arrival: request 3 finishes as "xyz" while request 2
// still holds "abcd" and waits for its "e".
TEST_F(Assembly, JoinsChunksPerRequestInterleaved) {
  using R = ChunkAssembler::Result;
  EXPECT_EQ(add(1, 'F', "whole"), R::Complete);
  EXPECT_EQ(message, "whole");
  EXPECT_EQ(add(2, 'C', "ab"), R::Incomplete);
  EXPECT_EQ(add(3, 'C', "xy"), R::Incomplete);
  EXPECT_EQ(add(2, 'C', "cd"), R::Incomplete);
  EXPECT_EQ(add(3, 'F', "z"), R::Complete);
  EXPECT_EQ(message, "xyz");
  EXPECT_EQ(add(2, 'F', "e"), R::Complete);
  EXPECT_EQ(message, "abcde");
  EXPECT_EQ(assembler.openMessages(), 0u);
}

// An abort chunk carries an encoded ErrorMessage, whose status is handed to the caller. The
// partial "ab" is discarded, leaving no open message.
TEST_F(Assembly, AbortEndsTheMessageWithTheSendersStatus) {
  using R = ChunkAssembler::Result;
  EXPECT_EQ(add(5, 'C', "ab"), R::Incomplete);
  std::string err = binary::encodeToString(ErrorMessage{status::BadResponseTooLarge, "too big"});
  EXPECT_EQ(add(5, 'A', err), R::Aborted);
  EXPECT_EQ(status, status::BadResponseTooLarge);
  EXPECT_EQ(assembler.openMessages(), 0u);
  EXPECT_EQ(add(6, 'A', "\x01"), R::Aborted);  // unreadable abort body
  EXPECT_EQ(status, status::BadDecodingError);
}

// Runs into each limit in turn on one assembler. The order matters: had request 2 or 3 kept its
// slot after its error, request 4 or 5 would already be refused.
TEST_F(Assembly, LimitsDropTheMessage) {
  using R = ChunkAssembler::Result;
  EXPECT_EQ(add(1, 'F', "01234567890"), R::Error);  // 11 bytes > 10
  EXPECT_EQ(status, status::BadResponseTooLarge);
  EXPECT_EQ(add(2, 'C', "1"), R::Incomplete);
  EXPECT_EQ(add(2, 'C', "2"), R::Incomplete);
  EXPECT_EQ(add(2, 'C', "3"), R::Incomplete);
  EXPECT_EQ(add(2, 'F', "4"), R::Error);  // fourth chunk > 3
  EXPECT_EQ(add(3, 'C', "123456"), R::Incomplete);
  // The byte limit covers the joined message: 6 bytes held plus 5 new ones make 11.
  EXPECT_EQ(add(3, 'C', "789ab"), R::Error);  // 11 bytes > 10
  EXPECT_EQ(add(4, 'C', "a"), R::Incomplete);
  EXPECT_EQ(add(5, 'C', "a"), R::Incomplete);
  EXPECT_EQ(add(6, 'C', "a"), R::Error);  // a third open message
  EXPECT_EQ(status, status::BadTcpNotEnoughResources);
  // Request 4 is still open, so only the unknown chunk kind can cause this error.
  EXPECT_EQ(add(4, 'X', "a"), R::Error);
  EXPECT_EQ(status, status::BadTcpMessageTypeInvalid);
}

}  // namespace
}  // namespace qiro::opcua
