/*
 * Builds the texts that the OPC UA pages and clients show: endpoint URLs with the operator's host,
 * the detail rows of an endpoint, and log lines. HostSpan finds the part of a URL to exchange, and
 * ReplaceEndpointHost uses it on both URLs; the detail rows rely on that in turn. Log lines pass
 * from OPCUALogToFrame through stamping and formatting to a message sent to the main window, and
 * are dropped when there is none.
 */
#include "admin/servers/OpcUaText.h"

#include <cstdio>

#include "admin/servers/OpcDaLibrary.h"
#include "opcua/SecurityPolicy.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "platform/text/Text.h"

namespace qiro::admin {
namespace {

// Size of the prefix buffer with its terminating zero; the message is cut to one less.
constexpr size_t kLogBufferChars = 2048;

// The span from the first ':' to the colon before the port, or nothing.
// Inside a bracketed host the colons belong to the host.
bool HostSpan(std::u16string_view url, size_t& from, size_t& to) {
  if (!text::StartsWithNoCase(url, u"opc.tcp")) return false;
  from = url.find(u':');
  if (from == std::u16string_view::npos) return false;
  size_t search = from + 1;
  // With a bracketed host the search for the port starts at the closing bracket, past the colons
  // inside. A missing bracket counts as no host.
  if (url.substr(from).starts_with(u"://[")) {
    size_t close = url.find(u']', from);
    if (close == std::u16string_view::npos) return false;
    search = close;
  }
  // For host "plant" on port 4840, `from` is 7, right after "opc.tcp", and `to` is 15, so the span
  // is "://plant". Without a port there is no further colon and the result is false.
  to = url.find(u':', search);
  return to != std::u16string_view::npos;
}

std::u16string FromUtf8(const std::string& s) { return text::Utf8ToUtf16(s); }

const char16_t* ApplicationTypeText(opcua::ApplicationType type) {
  switch (type) {
    case opcua::ApplicationType::Server: return u"SERVER";
    case opcua::ApplicationType::Client: return u"CLIENT";
    case opcua::ApplicationType::ClientAndServer: return u"CLIENTANDSERVER";
    case opcua::ApplicationType::DiscoveryServer: return u"DISCOVERYSERVER";
  }
  // Reached when the server sends a number outside the four known types; the row then stays blank.
  return u"";
}

const char16_t* SecurityModeText(opcua::MessageSecurityMode mode) {
  switch (mode) {
    case opcua::MessageSecurityMode::None: return u"None";
    case opcua::MessageSecurityMode::Sign: return u"Sign";
    case opcua::MessageSecurityMode::SignAndEncrypt: return u"SignAndEncrypt";
    default: return u"Invalid";
  }
}

// Compares without regard to case. A policy that isn't in the table is shown by its full URI, so
// it can still be told apart.
std::u16string SecurityPolicyText(const std::string& uri) {
  const std::pair<const char*, const char16_t*> known[] = {
      {opcua::kSecurityPolicyNone, u"None"},
      {opcua::kSecurityPolicyBasic256, u"Basic256"},
      {opcua::kSecurityPolicyBasic256Sha256, u"Basic256Sha256"},
      {opcua::kSecurityPolicyBasic128Rsa15, u"Basic128Rsa15"},
  };
  std::u16string text = FromUtf8(uri);
  for (const auto& [policy, name] : known)
    if (text::EqualsNoCase(text, text::Utf8ToUtf16(policy))) return name;
  return text;
}

}  // namespace

// The span includes "://", so the pieces join without adding any separator. An endpoint on host
// "plc", port 4840, path "/ua", with "plant" and port 9999 typed, becomes host "plant", port 4840,
// path "/ua".
std::u16string ReplaceEndpointHost(std::u16string_view url, std::u16string_view typed) {
  size_t urlFrom = 0, urlTo = 0, typedFrom = 0, typedTo = 0;
  if (!HostSpan(url, urlFrom, urlTo) || !HostSpan(typed, typedFrom, typedTo)) return std::u16string(url);
  std::u16string result(url.substr(0, urlFrom));
  result += typed.substr(typedFrom, typedTo - typedFrom);
  result += url.substr(urlTo);
  return result;
}

EndpointRows EndpointDetailRows(const opcua::EndpointDescription& endpoint, std::u16string_view typed) {
  EndpointRows rows = {{{u"Server url", u""},
                        {u"Application Name", u""},
                        {u"Application Type", u""},
                        {u"Application uri", u""},
                        {u"Product uri", u""},
                        {u"Security Mode", u""},
                        {u"Security Policy", u""}}};
  std::u16string url = FromUtf8(endpoint.endpointUrl);
  if (!text::StartsWithNoCase(url, u"opc.tcp")) {
    // The array always has seven entries, so the labels are blanked too instead of removing rows.
    for (auto& row : rows) row.first.clear();
    return rows;
  }
  // Starts as the endpoint's own URL, host unchanged. Each opc.tcp discovery URL then replaces it,
  // so with several of them the last one is shown.
  std::u16string serverUrl = url;
  for (const std::string& discovery : endpoint.server.discoveryUrls) {
    std::u16string candidate = FromUtf8(discovery);
    if (text::StartsWithNoCase(candidate, u"opc.tcp")) serverUrl = ReplaceEndpointHost(candidate, typed);
  }
  rows[0].second = serverUrl;
  rows[1].second = FromUtf8(endpoint.server.applicationName.text);
  rows[2].second = ApplicationTypeText(endpoint.server.applicationType);
  rows[3].second = FromUtf8(endpoint.server.applicationUri);
  rows[4].second = FromUtf8(endpoint.server.productUri);
  rows[5].second = SecurityModeText(endpoint.securityMode);
  rows[6].second = SecurityPolicyText(endpoint.securityPolicyUri);
  return rows;
}

// Only the message is limited by the cut, not the whole line: of 3000 bytes the first 2047 follow
// the prefix. The cut is made before the conversion to UTF-16.
std::u16string FormatOPCUALogLine(const opcua::DateTimeStruct& t, opcua::LogLevel level, opcua::LogCategory category,
                                  std::string_view message) {
  char prefix[kLogBufferChars];
  std::snprintf(prefix, sizeof prefix, "[OPC UA] %04u-%02u-%02u %02u:%02u:%02u %s/%s\t ", unsigned(t.year),
                unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.min), unsigned(t.sec),
                opcua::logLevelName(level), opcua::logCategoryName(category));
  std::u16string line = text::AnsiToUtf16(prefix);
  line += text::AnsiToUtf16(message.substr(0, kLogBufferChars - 1));
  return line;
}

std::u16string OPCUALogLineNow(opcua::LogLevel level, opcua::LogCategory category, std::string_view message) {
  // The offset is added to the UTC ticks, so toStruct yields local fields: at three hours ahead,
  // 10:00 becomes 13:00.
  opcua::DateTime local{opcua::DateTime::now().ticks + opcua::localTimeUtcOffset()};
  return FormatOPCUALogLine(local.toStruct(), level, category, message);
}

// SendMessage returns only after the frame has handled the line, so the pointer into `line` stays
// valid throughout. A posted message could arrive after the string is gone.
void SendLogLineToFrame(const std::u16string& line) {
  if (mfc::CWnd* frame = mfc::AfxGetMainWnd()) mfc::SendMessageW(frame, WM_LOGLINE, 1, mfc::LPARAM(line.c_str()));
}

void OPCUALogToFrame(opcua::LogLevel level, opcua::LogCategory category, std::string_view message) {
  // Saves formatting a line that nobody would receive; SendLogLineToFrame repeats the test for its
  // other callers.
  if (!mfc::AfxGetMainWnd()) return;
  SendLogLineToFrame(OPCUALogLineNow(level, category, message));
}

}  // namespace qiro::admin
