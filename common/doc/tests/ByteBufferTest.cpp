/*
 * Checks the growing byte buffer through its public fields: capacity doubles from 4096, length
 * counts one terminator byte beyond the content, and text goes in as UTF-16 or converted to UTF-8.
 * The later tests cover a refused append, freeing and moving.
 */
#include "common/doc/ByteBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qiro {
namespace {

TEST(ByteBuffer, StartsAt4096AndDoublesKeepingTheTerminator) {
  ByteBuffer b;
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.capacity, 4096u);
  EXPECT_EQ(b.length, 1u);
  EXPECT_EQ(b.data[0], 0);

  const std::string chunk(4095, 'a');
  ASSERT_TRUE(b.Append(chunk.data(), chunk.size()));  // content and terminator fill 4096
  EXPECT_EQ(b.capacity, 4096u);
  EXPECT_EQ(b.length, 4096u);
  EXPECT_EQ(b.data[4095], 0);

  // Content and terminator now need 4097 bytes, so the capacity doubles once.
  ASSERT_TRUE(b.Append("b", 1));
  EXPECT_EQ(b.capacity, 8192u);
  EXPECT_EQ(b.Content(), chunk + "b");
  EXPECT_EQ(b.data[b.length - 1], 0);

  const std::string big(40000, 'c');
  ASSERT_TRUE(b.Append(big.data(), big.size()));
  // 4096 + 40000 + 1 bytes need 44097: 8192 doubles past 16384 and 32768.
  EXPECT_EQ(b.capacity, 65536u);
  EXPECT_EQ(b.ContentSize(), 4096u + 40000u);
}

TEST(ByteBuffer, AppendForms) {
  ByteBuffer b;
  ASSERT_TRUE(b.Append(nullptr, 2));  // zero bytes
  ASSERT_TRUE(b.AppendText(u"A\u042F"));
  EXPECT_EQ(b.Content(), std::string("\0\0A\0\x2F\x04", 6));
  EXPECT_EQ(b.data[b.length - 1], 0);
  EXPECT_EQ(b.data[b.length], 0);  // UTF-16 text ends with two zero bytes

  ByteBuffer u;
  // A count of -1 takes the text up to its terminator; the pair for U+1F600 becomes four bytes.
  ASSERT_TRUE(u.AppendUtf8(u"\u042F\U0001F600x", -1));
  ASSERT_TRUE(u.AppendUtf8(u"yz", 1));
  ASSERT_TRUE(u.AppendUtf8(u"q", 0));
  ASSERT_TRUE(u.AppendUtf8(nullptr, -1));
  EXPECT_EQ(u.Content(), "\xD0\xAF\xF0\x9F\x98\x80xy");
  EXPECT_TRUE(u.Append("", 0));
  // In 64 bits, 9 + UINT64_MAX wraps to 8, which would seem to fit.
  EXPECT_FALSE(u.Append("x", UINT64_MAX));  // cannot fit: refused, content kept
  EXPECT_EQ(u.Content(), "\xD0\xAF\xF0\x9F\x98\x80xy");
}

TEST(ByteBuffer, FreeAndMove) {
  ByteBuffer a;
  a.Append("abc", 3);
  ByteBuffer b(std::move(a));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.Content(), "abc");
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.Content(), "");
  ASSERT_TRUE(b.Append("d", 1));  // a freed buffer starts again
  EXPECT_EQ(b.capacity, 4096u);
  EXPECT_EQ(b.Content(), "d");
  a = std::move(b);
  EXPECT_EQ(a.Content(), "d");
}

}  // namespace
}  // namespace qiro
