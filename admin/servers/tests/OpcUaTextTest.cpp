// Endpoint URLs rewritten to the typed host, the rows describing an
// endpoint, and the administrator's OPC UA log lines.
#include <gtest/gtest.h>

#include "admin/servers/OpcUaText.h"
#include "opcua/SecurityPolicy.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// Checks the text helpers behind the administrator's OPC UA pages: putting a typed host into an
// endpoint URL, laying an endpoint out as label and value rows, and formatting a log line. The
// functions are called directly with literal input, so no server or window is involved. Endpoint()
// supplies a fully filled description, and the row tests each change one field of a fresh copy, so
// a failure points at that field. The row tests also lean on the host rewriting, because the first
// row shows a rewritten URL.
TEST(ReplaceEndpointHost, TheTypedHostWithTheEndpointsPortAndPath) {
  const struct {
    const char16_t* url;
    const char16_t* typed;
    const char16_t* expected;
  } cases[] = {
      {u"opc.tcp://PLC01:4840/UA/Server", u"opc.tcp://10.0.0.5:4840", u"opc.tcp://10.0.0.5:4840/UA/Server"},
      {u"opc.tcp://PLC01:4841/UA/Server", u"opc.tcp://10.0.0.5:4840/x", u"opc.tcp://10.0.0.5:4841/UA/Server"},
      {u"opc.tcp://PLC01:4840/UA/Server", u"opc.tcp://10.0.0.5", u"opc.tcp://PLC01:4840/UA/Server"},
      {u"opc.tcp://PLC01/UA/Server", u"opc.tcp://10.0.0.5:4840", u"opc.tcp://PLC01/UA/Server"},
      {u"http://PLC01:80/UA/Server", u"opc.tcp://10.0.0.5:4840", u"http://PLC01:80/UA/Server"},
      {u"opc.tcp://PLC01:4840", u"http://10.0.0.5:4840", u"opc.tcp://PLC01:4840"},
      {u"OPC.TCP://PLC01:4840/UA", u"Opc.Tcp://host-2:4840", u"OPC.TCP://host-2:4840/UA"},
      {u"opc.tcp://[fe80::1]:4840/UA", u"opc.tcp://10.0.0.5:1", u"opc.tcp://10.0.0.5:4840/UA"},
      {u"opc.tcp://PLC01:4840/UA", u"opc.tcp://[::1]:4840", u"opc.tcp://[::1]:4840/UA"},
      {u"opc.tcp://[fe80::1]:4840/UA", u"opc.tcp://[::1]", u"opc.tcp://[fe80::1]:4840/UA"},
      {u"", u"opc.tcp://10.0.0.5:4840", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceEndpointHost(c.url, c.typed), c.expected) << text::Utf16ToUtf8(c.url);
}

opcua::EndpointDescription Endpoint() {
  opcua::EndpointDescription e;
  e.endpointUrl = "opc.tcp://PLC01:4840/UA/Server";
  e.server.applicationName.text = "Установка";
  e.server.applicationUri = "urn:plc01:server";
  e.server.productUri = "urn:vendor:product";
  e.server.applicationType = opcua::ApplicationType::Server;
  // Two opc.tcp addresses sit between an http and an https one, so the expected row shows both the
  // scheme filter and which match wins.
  e.server.discoveryUrls = {"http://PLC01/disc", "opc.tcp://a:1/A", "opc.tcp://b:2/B", "https://c/C"};
  e.securityMode = opcua::MessageSecurityMode::SignAndEncrypt;
  e.securityPolicyUri = opcua::kSecurityPolicyBasic256Sha256;
  return e;
}

TEST(EndpointDetailRows, SevenRowsOfTheEndpoint) {
  EndpointRows rows = EndpointDetailRows(Endpoint(), u"opc.tcp://10.0.0.5:4840");
  EndpointRows expected = {{{u"Server url", u"opc.tcp://10.0.0.5:2/B"},
                            {u"Application Name", u"Установка"},
                            {u"Application Type", u"SERVER"},
                            {u"Application uri", u"urn:plc01:server"},
                            {u"Product uri", u"urn:vendor:product"},
                            {u"Security Mode", u"SignAndEncrypt"},
                            {u"Security Policy", u"Basic256Sha256"}}};
  EXPECT_EQ(rows, expected);

  // The cast to 7 makes a value outside the enumeration, which must still give a readable text.
  const std::pair<opcua::MessageSecurityMode, const char16_t*> modes[] = {
      {opcua::MessageSecurityMode::None, u"None"},
      {opcua::MessageSecurityMode::Sign, u"Sign"},
      {opcua::MessageSecurityMode::SignAndEncrypt, u"SignAndEncrypt"},
      {opcua::MessageSecurityMode(7), u"Invalid"}};
  for (const auto& [mode, text] : modes) {
    opcua::EndpointDescription e = Endpoint();
    e.securityMode = mode;
    EXPECT_EQ(EndpointDetailRows(e, u"")[5].second, text);
  }
  // The upper-case NONE must still be recognised, while a policy without a short name is shown as
  // its full URI.
  const std::pair<const char*, const char16_t*> policies[] = {
      {"http://opcfoundation.org/UA/SecurityPolicy#NONE", u"None"},
      {opcua::kSecurityPolicyBasic256, u"Basic256"},
      {opcua::kSecurityPolicyBasic128Rsa15, u"Basic128Rsa15"},
      {opcua::kSecurityPolicyAes128Sha256RsaOaep, u"http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep"}};
  for (const auto& [uri, text] : policies) {
    opcua::EndpointDescription e = Endpoint();
    e.securityPolicyUri = uri;
    EXPECT_EQ(EndpointDetailRows(e, u"")[6].second, text);
  }
  const char16_t* types[] = {u"SERVER", u"CLIENT", u"CLIENTANDSERVER", u"DISCOVERYSERVER", u""};
  // The loop runs one past the last named type: 4 has no name and must give an empty text.
  for (int type = 0; type < 5; ++type) {
    opcua::EndpointDescription e = Endpoint();
    e.server.applicationType = opcua::ApplicationType(type);
    EXPECT_EQ(EndpointDetailRows(e, u"")[2].second, types[type]);
  }
  opcua::EndpointDescription noDiscovery = Endpoint();
  noDiscovery.server.discoveryUrls = {"http://x"};
  // Without an opc.tcp discovery URL the row falls back to endpointUrl, and there the typed host
  // is not put in.
  EXPECT_EQ(EndpointDetailRows(noDiscovery, u"opc.tcp://10.0.0.5:4840")[0].second, u"opc.tcp://PLC01:4840/UA/Server");

  opcua::EndpointDescription https = Endpoint();
  https.endpointUrl = "https://PLC01:443/UA";
  // An endpoint that is not opc.tcp leaves each row blank, label included.
  for (const auto& row : EndpointDetailRows(https, u"")) EXPECT_EQ(row, (std::pair<std::u16string, std::u16string>{}));
}

TEST(OpcUaLogLine, StampLevelCategoryAndTheMessageCut) {
  opcua::DateTimeStruct t;
  // Single-digit parts show the zero padding: 3, 5 and 7 become 03, 05 and 07.
  t.year = 2024;
  t.month = 3;
  t.day = 5;
  t.hour = 7;
  t.min = 8;
  t.sec = 9;
  EXPECT_EQ(FormatOPCUALogLine(t, opcua::LogLevel::Warning, opcua::LogCategory::SecureChannel, "Connection closed"),
            u"[OPC UA] 2024-03-05 07:08:09 warn/channel\t Connection closed");
  std::u16string long_ =
      FormatOPCUALogLine(t, opcua::LogLevel::Info, opcua::LogCategory::Client, std::string(3000, 'x'));
  std::u16string prefix = u"[OPC UA] 2024-03-05 07:08:09 info/client\t ";
  // Only the message is cut, from 3000 to 2047 characters; the prefix comes on top of that limit.
  EXPECT_EQ(long_, prefix + std::u16string(2047, u'x'));
}

}  // namespace
}  // namespace qiro::admin
