/*
 * Runs the memory stream from CreateStreamOnHGlobal through writing, seeking, reading, resizing
 * and interface queries. One position is shared by reads and writes, so a test must seek back
 * before it can read what it wrote. The ComPtr holding each stream releases it at the end of the
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::ComPtr;
using qiro::com::testing::LiveCountTest;

class StreamTest : public LiveCountTest {
 protected:
  static LARGE_INTEGER At(int64_t v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
  }
  static ULARGE_INTEGER Size(uint64_t v) {
    ULARGE_INTEGER u;
    u.QuadPart = v;
    return u;
  }
};

TEST_F(StreamTest, WriteRewindStatRead) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.ReleaseAndGetAddressOf()), S_OK);
  const std::string doc = "QiroOPC\n{\n}\n";
  ULONG written = 0;
  ASSERT_EQ(s->Write(doc.data(), ULONG(doc.size()), &written), S_OK);
  EXPECT_EQ(written, doc.size());

  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, doc.size());
  EXPECT_EQ(st.type, DWORD(STGTY_STREAM));

  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(At(0), STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 0u);
  // The buffer is 5 bytes longer than the 12-byte text, so the read asks for 17, gets 12 and
  // reports S_FALSE.
  std::string back(doc.size() + 5, '\0');
  ULONG read = 0;
  EXPECT_EQ(s->Read(back.data(), ULONG(back.size()), &read), S_FALSE);  // short read
  EXPECT_EQ(read, doc.size());
  EXPECT_EQ(back.substr(0, read), doc);
}

TEST_F(StreamTest, SeekAndSetSize) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.ReleaseAndGetAddressOf()), S_OK);
  ULARGE_INTEGER pos;
  EXPECT_EQ(s->Seek(At(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(At(0), 7, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->Seek(At(4), STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(s->Write("ab", 2, nullptr), S_OK);  // the gap reads as zeros
  // Four gap bytes plus "ab" make the size 6, so 6 back from the end is position 0.
  ASSERT_EQ(s->Seek(At(-6), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 0u);
  char buf[6];
  ASSERT_EQ(s->Read(buf, 6, nullptr), S_OK);
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0ab", 6), 0);

  ASSERT_EQ(s->SetSize(Size(2)), S_OK);
  STATSTG st;
  s->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.cbSize.QuadPart, 2u);
  ULONG read = 99;
  // The read above left the position at 6 while the size is now 2; shrinking does not move the
  // position back.
  ASSERT_EQ(s->Read(buf, 1, &read), S_FALSE);  // position is past the new end
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(s->SetSize(Size(uint64_t(1) << 40)), STG_E_MEDIUMFULL);
}

TEST_F(StreamTest, OnlyOwnMemory) {
  // Starts as a non-null dummy value so that the null check below proves the failing call cleared
  // the output. It must not be dereferenced.
  IStream* s = reinterpret_cast<IStream*>(0x1);
  int block;
  EXPECT_EQ(CreateStreamOnHGlobal(&block, TRUE, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  ComPtr<ISequentialStream> seq;
  ComPtr<IStream> st;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, st.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(st.As(&seq), S_OK);
}

}  // namespace
