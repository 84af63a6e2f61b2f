/*
 * Checks that GUIDs survive the way to text and back, and that malformed text is refused with the
 * output cleared.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"

namespace {

using qiro::com::testing::LiveCountTest;

constexpr GUID kSample{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

class GuidTest : public LiveCountTest {};

TEST_F(GuidTest, TextFormsRoundTrip) {
  // 38 characters with braces and dashes, plus the NUL; StringFromGUID2 returns that count, or 0
  // when the buffer is too short.
  OLECHAR buf[39];
  ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);  // no room for the NUL

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kSample);
  CoTaskMemFree(text);

  EXPECT_EQ(CLSIDFromString(u"{6b29fc40-ca47-1067-b31d-00dd010662da}", &back), S_OK);  // lower case
  EXPECT_EQ(back, kSample);
}

TEST_F(GuidTest, MalformedTextIsRejected) {
  const char16_t* bad[] = {
      u"",
      u"{6B29FC40-CA47-1067-B31D-00DD010662D}",    // short
      u"{6B29FC40-CA47-1067-B31D-00DD010662DAA}",  // long
      u"{6B29FC40-CA47-1067-B31D00DD010662DA}",    // missing dash
      u"{6B29FC40-CA47-1067-B31D-00DD010662DG}",   // not hex
      u"{6B29FC40-CA47-1067-B31D-00DD010662DA",    // no closing brace
  };
  for (const char16_t* text : bad) {
    // Preset to a real value, so that the check for GUID_NULL shows the failed call cleared it.
    CLSID out = kSample;
    EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING) << std::string(text, text + std::u16string(text).size());
    EXPECT_EQ(out, GUID_NULL);
    IID iid;
    // The same bad text gives a different code from the IID parser.
    EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
  }
}

TEST_F(GuidTest, NullTextIsTheNullClass) {
  CLSID out = kSample;
  // Null text is a success, unlike the empty string in the list above.
  EXPECT_EQ(CLSIDFromString(nullptr, &out), S_OK);
  EXPECT_EQ(out, GUID_NULL);
}

}  // namespace
