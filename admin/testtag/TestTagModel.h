// What the test-tag window shows and how it reads, without a window: the
// server's connection values and the tag's identity from the document, the
// read modes, the period, and the rows of a reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/doc/ConfigNode.h"
#include "opcua/Types.h"
#include "platform/com/Variant.h"
#include "platform/win32/Clock.h"

namespace qiro::admin {

enum class TestTagKind { None, OpcDa, OpcUa };

struct GridRow {
  std::u16string name;
  std::u16string value;
  bool operator==(const GridRow&) const = default;
};

// Everything the window reads from the tag and its server's first
// ConnectionParams when it opens.
struct TestTagSetup {
  TestTagKind kind = TestTagKind::None;
  // OPC DA
  std::u16string progId, host, domain, itemName;
  int32_t remote = 0;
  // OPC UA
  std::u16string serverUrl, certificate, privateKey, browseName;
  int32_t authenticationCert = 0, encrypt = 0;
  // both
  int32_t authentication = 0;
  std::u16string userName, password;
  // Eight rows; none when the server has no ConnectionParams.
  std::vector<GridRow> parameterRows;
  // Read mode 0 subscription, 1 read at the interval (OPC DA blocking, OPC
  // UA asynchronous), 2 blocking read (OPC UA).
  int32_t readMode = 0;
  int32_t period = 1000;
};

// By the tag's element name: OPCDATag and OPCDAArrayTag under an
// OPCDAServer, OPCUATag under an OPCUAServer. An OPC DA tag stored with any
// non-zero mode reads blocking (mode 1), the one other mode it has.
TestTagSetup ReadTestTagSetup(const ConfigNode* tag);

// Ids of the read-mode strings in entry order: the entry index is the mode.
std::vector<uint32_t> ReadModeStringIds(TestTagKind kind);

// The text shown in place of a password: a fixed mask, empty for none.
std::u16string PasswordMask(std::u16string_view password);

// The timer period of the period edit's text: a number of milliseconds, at
// least 10 (the system's shortest timer); text that is not a number, zero
// and negative values give 10.
inline constexpr uint32_t kShortestPeriodMs = 10;
uint32_t TestPeriodFromText(std::u16string_view text);

// The node an OPCUATag element names (the tree's reader of its node id);
// none for another element.
std::optional<opcua::NodeId> TestTagNodeId(const ConfigNode* tag);

// "0x%08X (Good)", "(Uncertain)" or "(Bad)" by the status's severity bits.
std::u16string UaStatusText(uint32_t status);
// A blocking read is shown for Good (0), or for Uncertain with a value.
bool IsShownReadResult(uint32_t status, bool hasValue);

// The rows of an OPC DA value: Значение, Качество, Дата/время (the time
// stamp as it is, "yyyy-mm-dd hh:mm:ss.mmm"), Тип данных ("VARIANT_TYPE: n").
std::vector<GridRow> DaReplyRows(const VARIANT& value, uint16_t quality, const FILETIME& timeStamp);

// The rows of an OPC UA value: Значение, Тип данных, Статус данных and
// Дата/время (`arrival`, local time, "dd.mm.yyyy hh:mm:ss").
std::vector<GridRow> UaReplyRows(const opcua::Variant& value, uint32_t status, const win32::SYSTEMTIME& arrival);

// A server that went away: the last value and its time stay, the status
// row (OPC UA: BadConnectionClosed) or quality row (OPC DA: bad, not
// connected) says so with `lostText`. No rows stay no rows.
inline constexpr uint32_t kUaBadConnectionClosed = 0x80AE0000u;
inline constexpr uint16_t kDaQualityNotConnected = 0x08;
std::vector<GridRow> ConnectionLostRows(std::vector<GridRow> last, TestTagKind kind, std::u16string_view lostText);

// An OPC UA connect that failed while the test shows no value: the rows of
// a value without data, at the time the attempt ended, whose status row gives
// the connect's status and `failedText` (which names it).
std::vector<GridRow> UaConnectFailedRows(uint32_t status, std::u16string_view failedText,
                                         const win32::SYSTEMTIME& attempt);

}  // namespace qiro::admin
