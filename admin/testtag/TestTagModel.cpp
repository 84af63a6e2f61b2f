/*
 * Turns a tag's element into the setup a test starts from, and turns replies into grid rows.
 * ReadTestTagSetup chooses a reader by element name; the reader takes the connection values from
 * the parent server and the mode and period from the tag itself. The reply functions build rows
 * from a value, and the two failure functions rewrite the status or quality row of such a set,
 * found by its title. Nothing is kept between calls, so their order does not matter.
 */
#include "admin/testtag/TestTagModel.h"

#include <cstdio>

#include "admin/res/TestTagDialog.h"
#include "admin/tree/UaTagNode.h"
#include "admin/servers/VariantText.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "opcua/automation/UaValues.h"
#include "platform/com/VariantText.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace lo = layeropc;

namespace {

constexpr char16_t kMask[] = u"********";

// A missing attribute reads as empty text, so callers cannot tell absent from empty.
std::u16string Text(const ConfigNode* node, const char16_t* name) {
  const char16_t* value = node->GetAttribute(name);
  return value ? value : u"";
}

// A null node matches no name, which covers a tag without a parent as well as a null tag.
bool IsNamed(const ConfigNode* node, const char16_t* name) { return node && text::EqualsNoCase(node->GetName(), name); }

// The first ConnectionParams of the tag's server, when the server is of
// the expected kind.
const ConfigNode* ConnectionParamsOf(const ConfigNode* tag, const char16_t* serverElement) {
  const ConfigNode* server = tag->GetParent();
  if (!IsNamed(server, serverElement)) return nullptr;
  return server->FindChild(kConfigElement, lo::kConnectionParams);
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

void ReadDa(const ConfigNode* tag, TestTagSetup& s) {
  const ConfigNode* params = ConnectionParamsOf(tag, lo::kOPCDAServer);
  // Leaving here keeps the kind already set, but mode and period stay at 0 and 1000 even if the
  // tag stores others.
  if (!params) return;
  s.progId = Text(params, lo::kProgID);
  s.remote = params->GetAttributeInt(lo::kRemote, 0);
  s.host = Text(params, lo::kHost);
  s.authentication = params->GetAttributeInt(lo::kAuthentication, 0);
  s.userName = Text(params, lo::kUserName);
  s.password = Text(params, lo::kPassword);
  s.domain = Text(params, lo::kDomain);
  s.itemName = Text(tag, lo::kName);
  // Only the row is masked; s.password keeps the stored text.
  s.parameterRows = {
      {u"ProgID", s.progId},     {u"Remote", s.remote ? u"Remote" : u"Local"},
      {u"Host", s.host},         {u"Authentication", s.authentication ? u"Authentication" : u"None"},
      {u"UserName", s.userName}, {u"Password", PasswordMask(s.password)},
      {u"Domain", s.domain},     {u"Tag name", s.itemName},
  };
  // Blocking reads are the one other mode of an OPC DA test.
  s.readMode = tag->GetAttributeInt(lo::kSubscriptionType, 0) != 0 ? 1 : 0;
  // Taken as stored: the 10 ms minimum is applied in TestPeriodFromText, not here.
  s.period = tag->GetAttributeInt(lo::kRefreshRate, 1000);
}

void ReadUa(const ConfigNode* tag, TestTagSetup& s) {
  const ConfigNode* params = ConnectionParamsOf(tag, lo::kOPCUAServer);
  if (!params) return;
  s.serverUrl = Text(params, lo::kServerUrl);
  s.authentication = params->GetAttributeInt(lo::kAuthentication, 0);
  s.authenticationCert = params->GetAttributeInt(lo::kAuthenticationCert, 0);
  s.userName = Text(params, lo::kUserName);
  s.password = Text(params, lo::kPassword);
  s.encrypt = params->GetAttributeInt(lo::kEncrypt, 0);
  s.certificate = Text(params, lo::kCertificate);
  s.privateKey = Text(params, lo::kPrivateKey);
  s.browseName = Text(tag, lo::kBrowseName);
  // With certificate authentication the password field holds the key's path.
  const bool cert = s.authenticationCert != 0;
  // With certificate authentication the titles Certificate and Private key each occur twice: first
  // for the user name and password fields, then for the server's own certificate and key
  // attributes. A title therefore does not identify a row here.
  s.parameterRows = {
      {u"ServerUrl", s.serverUrl},
      {u"Authentication", s.authentication ? u"Authentication" : u"None"},
      {cert ? u"Certificate" : u"UserName", s.userName},
      {cert ? u"Private key" : u"Password", cert ? s.password : PasswordMask(s.password)},
      {u"Encrypt", s.encrypt ? u"Encrypt" : u"None"},
      {u"Certificate", s.certificate},
      {u"Private key", s.privateKey},
      {u"Node name", s.browseName},
  };
  // Not folded to 0 or 1 as for OPC DA, because mode 2 has an entry of its own in the OPC UA list.
  s.readMode = tag->GetAttributeInt(lo::kSubscriptionType, 0);
  s.period = tag->GetAttributeInt(lo::kRefreshRate, 1000);
}

}  // namespace

TestTagSetup ReadTestTagSetup(const ConfigNode* tag) {
  TestTagSetup s;
  if (!tag) return s;
  if (IsNamed(tag, lo::kOPCDATag) || IsNamed(tag, lo::kOPCDAArrayTag)) {
    s.kind = TestTagKind::OpcDa;
    ReadDa(tag, s);
  } else if (IsNamed(tag, lo::kOPCUATag)) {
    s.kind = TestTagKind::OpcUa;
    ReadUa(tag, s);
  }
  return s;
}

// Index 1 means asynchronous for OPC UA but blocking for OPC DA, so the order here must agree with
// the modes that ReadDa and ReadUa store.
std::vector<uint32_t> ReadModeStringIds(TestTagKind kind) {
  if (kind == TestTagKind::OpcUa) return {IDS_READ_SUBSCRIPTION, IDS_READ_ASYNCHRONOUS, IDS_READ_BLOCKING};
  return {IDS_READ_SUBSCRIPTION, IDS_READ_BLOCKING};
}

std::u16string PasswordMask(std::u16string_view password) { return password.empty() ? u"" : kMask; }

// Compares as signed before converting: -5 becomes 10 instead of wrapping to a huge unsigned
// period. 3 also gives 10, and 250 stays 250.
uint32_t TestPeriodFromText(std::u16string_view text) {
  const int32_t ms = text::ParseInt32(text);
  return ms < int32_t(kShortestPeriodMs) ? kShortestPeriodMs : uint32_t(ms);
}

std::optional<opcua::NodeId> TestTagNodeId(const ConfigNode* tag) {
  if (!IsNamed(tag, lo::kOPCUATag)) return std::nullopt;
  return MakeNodeIdFromTag(*tag);
}

std::u16string UaStatusText(uint32_t status) {
  // The top two bits hold the severity: 0x40000000 gives 1, Uncertain, and 0x80AE0000 gives 2,
  // Bad. The value 3 is labelled Bad too.
  const uint32_t severity = status >> 30;
  const char* label = severity == 0 ? "Good" : severity == 1 ? "Uncertain" : "Bad";
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X (%s)", unsigned(status), label);
  return Ascii(text);
}

bool IsShownReadResult(uint32_t status, bool hasValue) {
  // Good means exactly 0 here, with or without a value; a non-zero code of Good severity is not
  // shown. The Uncertain range includes both its ends.
  return status == 0 || (status >= 0x40000000u && status <= 0x40F00000u && hasValue);
}

std::vector<GridRow> DaReplyRows(const VARIANT& value, uint16_t quality, const FILETIME& timeStamp) {
  VARTYPE type = VT_EMPTY;
  std::u16string valueText = VariantToText(value, &type);
  // Zeroed first, so a time stamp that cannot be converted prints as zeros rather than stray
  // memory. The conversion does not shift to local time.
  win32::SYSTEMTIME t{};
  win32::FileTimeToSystemTime(&timeStamp, &t);
  char time[64];
  std::snprintf(time, sizeof time, "%d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return {
      {u"Значение", std::move(valueText)},
      {u"Качество", text::FormatInt(quality)},
      {u"Дата/время", Ascii(time)},
      {u"Тип данных", u"VARIANT_TYPE: " + text::FormatInt(type)},
  };
}

std::vector<GridRow> UaReplyRows(const opcua::Variant& value, uint32_t status, const win32::SYSTEMTIME& arrival) {
  std::u16string valueText;
  // The converted variant is a temporary that lives until the whole condition is evaluated, long
  // enough for FormatVariant to read it. On failure the row stays empty instead of showing partial
  // text.
  if (FAILED(com::FormatVariant(*opcua::UaValueToVariant(value, opcua::UaFloatAs::R4).Get(), valueText)))
    valueText.clear();
  std::u16string typeName;
  // An empty variant has no type to name; UaConnectFailedRows passes one.
  if (!value.isEmpty()) typeName = Ascii(opcua::builtinTypeName(value.type()));
  char time[64];
  std::snprintf(time, sizeof time, "%02d.%02d.%02d %02d:%02d:%02d", arrival.wDay, arrival.wMonth, arrival.wYear,
                arrival.wHour, arrival.wMinute, arrival.wSecond);
  return {
      {u"Значение", std::move(valueText)},
      {u"Тип данных", std::move(typeName)},
      {u"Статус данных", UaStatusText(status)},
      {u"Дата/время", Ascii(time)},
  };
}

namespace {

// The status row (OPC UA) or quality row (OPC DA) says `code` and why.
std::vector<GridRow> MarkStatusRow(std::vector<GridRow> rows, TestTagKind kind, const std::u16string& code,
                                   std::u16string_view why) {
  // These titles must match those written by DaReplyRows and UaReplyRows exactly; otherwise no row
  // is marked and the old status stays visible.
  const std::u16string_view rowName = kind == TestTagKind::OpcUa ? u"Статус данных" : u"Качество";
  for (GridRow& row : rows)
    if (row.name == rowName) row.value = code + u" - " + std::u16string(why);
  return rows;
}

}  // namespace

// For OPC UA the status row becomes "0x80AE0000 (Bad) - " and the text, for OPC DA the quality row
// "8 - " and the text.
std::vector<GridRow> ConnectionLostRows(std::vector<GridRow> last, TestTagKind kind, std::u16string_view lostText) {
  const std::u16string code =
      kind == TestTagKind::OpcUa ? UaStatusText(kUaBadConnectionClosed) : text::FormatInt(kDaQualityNotConnected);
  return MarkStatusRow(std::move(last), kind, code, lostText);
}

std::vector<GridRow> UaConnectFailedRows(uint32_t status, std::u16string_view failedText,
                                         const win32::SYSTEMTIME& attempt) {
  return MarkStatusRow(UaReplyRows(opcua::Variant{}, status, attempt), TestTagKind::OpcUa, UaStatusText(status),
                       failedText);
}

}  // namespace qiro::admin
