/*
 * Pins the numeric values of the result codes, the texts looked up for them, and the exception
 * that carries both. A description set beforehand is picked up by ThrowIfFailed, handed to the
 * ComError and appended to what(). That pending text is shared state: taking it empties it, so the
 * order of set and throw matters.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"

namespace {

using qiro::com::ComError;
using qiro::com::SystemMessageText;

TEST(HResultTest, CodesHaveTheirPublishedValues) {
  struct Case {
    HRESULT hr;
    uint32_t value;
  } cases[] = {
      {E_NOINTERFACE, 0x80004002},
      {E_FAIL, 0x80004005},
      {E_INVALIDARG, 0x80070057},
      {E_OUTOFMEMORY, 0x8007000E},
      {E_ACCESSDENIED, 0x80070005},
      {REGDB_E_CLASSNOTREG, 0x80040154},
      {CO_E_NOTINITIALIZED, 0x800401F0},
      {CO_E_CLASSSTRING, 0x800401F3},
      {CO_S_NOTALLINTERFACES, 0x00080012},
      {CONNECT_E_NOCONNECTION, 0x80040200},
      {CONNECT_E_CANNOTCONNECT, 0x80040202},
      {RPC_E_DISCONNECTED, 0x80010108},
      {RPC_E_SERVER_UNAVAILABLE, 0x800706BA},
      {DISP_E_TYPEMISMATCH, 0x80020005},
      {DISP_E_OVERFLOW, 0x8002000A},
      {DISP_E_PARAMNOTFOUND, 0x80020004},
      {OPC_S_UNSUPPORTEDRATE, 0x0004000D},
      {OPC_E_UNKNOWNITEMID, 0xC0040007},
      {OPC_E_INVALID_PID, 0xC0040203},
  };
  // Compared as unsigned, because failure codes have the top bit set and are negative as HRESULT.
  for (const Case& c : cases) EXPECT_EQ(uint32_t(c.hr), c.value);
  EXPECT_TRUE(SUCCEEDED(OPC_S_UNSUPPORTEDRATE));
  EXPECT_TRUE(FAILED(OPC_E_BADTYPE));
}

TEST(HResultTest, MessageTexts) {
  std::u16string text;
  EXPECT_TRUE(qiro::com::LookupSystemMessageText(E_ACCESSDENIED, text));
  EXPECT_EQ(text, u"Access is denied.");
  // The lookup reports an unknown code by returning false, while SystemMessageText falls back to a
  // fixed text.
  EXPECT_FALSE(qiro::com::LookupSystemMessageText(0x8ABC0001, text));
  EXPECT_EQ(SystemMessageText(0x8ABC0001), u"no text");
  for (HRESULT hr : {E_FAIL, RPC_E_SERVER_UNAVAILABLE, OPC_E_UNKNOWNITEMID}) {
    std::u16string t = SystemMessageText(hr);
    ASSERT_FALSE(t.empty());
    // More text can follow the message, as the colon and description do in what(), so it may not
    // end in a line break.
    EXPECT_NE(t.back(), u'\n');
  }
}

TEST(ComErrorTest, ThrowIfFailedCarriesCodeInterfaceAndDescription) {
  EXPECT_EQ(qiro::com::ThrowIfFailed(S_FALSE), S_FALSE);
  qiro::com::SetErrorDescription(u"layer file is locked");
  try {
    qiro::com::ThrowIfFailed(E_ACCESSDENIED, IID_IDispatch);
    FAIL() << "no exception";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Error(), E_ACCESSDENIED);
    EXPECT_EQ(e.Interface(), IID_IDispatch);
    EXPECT_EQ(e.ErrorMessage(), u"Access is denied.");
    EXPECT_EQ(e.Description(), u"layer file is locked");
    EXPECT_STREQ(e.what(), "HRESULT 0x80070005: Access is denied.: layer file is locked");
  }
  // The description was taken: the next error carries none.
  try {
    qiro::com::ThrowIfFailed(E_FAIL);
  } catch (const ComError& e) {
    EXPECT_TRUE(e.Description().empty());
  }
}

TEST(ComErrorTest, OutsideTextIsNotAFormat) {
  // The description is data: its percent signs have to reach what() as they went in, with nothing
  // read as a conversion.
  ComError e(E_FAIL, GUID_NULL, u"%s%n%d");
  EXPECT_STREQ(e.what(), "HRESULT 0x80004005: Unspecified error.: %s%n%d");
}

}  // namespace
