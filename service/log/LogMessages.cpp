/*
 * Builds the text of log lines from typed arguments and returns it by value; nothing here writes
 * to a log or keeps state between calls. Numbered builders hand their code to Format as the first
 * %d argument, except the 403 prefixes, which spell it out and append piece by piece. Texts from
 * outside go in as arguments or are joined on afterwards, not used as the format, so a % in a path
 * or an error message is copied as it is. Arguments meet their directives by position alone.
 */
#include "service/log/LogMessages.h"

#include "service/log/TextFormat.h"

namespace qiro::service::logmsg {

namespace {
// The piece begins with a colon and its callers put a blank before %s, so a line ends "TagID: 7 :
// NoData", or in that blank when there is data.
u16v NoData(bool noData) { return noData ? u": NoData" : u""; }

// An empty reason adds nothing, so the line then ends at "Error" without a dangling colon.
u16 Because(u16v reason) { return reason.empty() ? u16() : u": " + u16(reason); }
}  // namespace

// The head with the quoted path is common to both outcomes. A path "Plant" that fails with the
// reason "locked" gives: 100: "Plant": Open Layer: Error: locked.
u16 OpenLayer(u16v displayPath, bool ok, int32_t layerId, u16v reason) {
  u16 line = Format(u"%d: \"%s\": ", 100, displayPath);
  return line + (ok ? Format(u"Open Layer: OK: LayerID: %d", layerId) : u"Open Layer: Error" + Because(reason));
}

// Parallel to OpenLayer: only the code and the word Reopen differ, so a change of layout belongs
// in both.
u16 ReopenLayer(u16v displayPath, bool ok, int32_t layerId, u16v reason) {
  u16 line = Format(u"%d: \"%s\": ", 101, displayPath);
  return line + (ok ? Format(u"Reopen Layer: OK: LayerID: %d", layerId) : u"Reopen Layer: Error" + Because(reason));
}

u16 LayerLost(int32_t layerId) { return Format(u"%d: LayerID: %d ", 103, layerId); }
// The label "TagId" carries tagIdAttribute, while "TagID" in other lines carries tagId. They
// differ only in the case of one letter, and both values are int32_t, so the compiler does not
// notice a mix-up.
u16 TagDropped(int32_t layerId, u16v server, int32_t tagIdAttribute, u16v reason) {
  return Format(u"%d: LayerID: %d: Server \"%s\": TagId: %d: %s", 104, layerId, server, tagIdAttribute, reason);
}

u16 LayerConfigNotRead(u16v displayPath, int32_t layerId, u16v reason) {
  return Format(u"%d: \"%s\": LayerID: %d: \"_qv.opc\" not read: %s", 105, displayPath, layerId, reason);
}

u16 DaHostConnected(int32_t opcId, u16v host, int32_t hostId) {
  return Format(u"%d: OPCID: %d: Host \"%s\": HostID: %d", 200, opcId, host, hostId);
}
u16 DaServerConnected(int32_t opcId, int32_t hostId, u16v progId, int32_t sessionId) {
  return Format(u"%d: OPCID: %d: HostID %d: ProgID: \"%s\": SessionID: %d", 201, opcId, hostId, progId, sessionId);
}
u16 DaSyncItemAdded(int32_t opcId, int32_t tagId) { return Format(u"%d: OPCID: %d: TagID: %d", 202, opcId, tagId); }
u16 DaItemSubscribed(int32_t opcId, int32_t tagId) { return Format(u"%d: OPCID: %d: TagID: %d", 203, opcId, tagId); }
u16 DaValueArrived(int32_t opcId, int32_t tagId) { return Format(u"%d: OPCID: %d: TagID: %d", 204, opcId, tagId); }
// Shares code 204 with DaValueArrived; the third field tells them apart, free text here and
// "TagID:" there.
u16 DaStoreError(int32_t opcId, u16v errorText) { return Format(u"%d: OPCID: %d: %s", 204, opcId, errorText); }
u16 DaSyncReadDone(int32_t opcId, int32_t tagId) { return Format(u"%d: OPCID: %d: TagID: %d", 207, opcId, tagId); }
// Code 207 has three forms: nothing behind the TagID when the read is done, a reason here, and a
// text with an error code in DaSyncReadComError.
u16 DaSyncReadFailed(int32_t opcId, int32_t tagId, u16v reason) {
  return Format(u"%d: OPCID: %d: TagID: %d: %s", 207, opcId, tagId, reason);
}
// %08X fills with zeros to eight digits, so a code of 5 reads 0x00000005.
u16 DaSyncReadComError(int32_t opcId, int32_t tagId, u16v errorText, uint32_t code) {
  return Format(u"%d: OPCID: %d: TagID: %d: %s: Error code: 0x%08X", 207, opcId, tagId, errorText, code);
}
u16 DaUpkeep(int32_t opcId) { return Format(u"%d: OPCID: %d", 220, opcId); }

u16 UaConnecting(int32_t opcId, u16v endpointUrl) { return Format(u"%d: OPCID: %d: \"%s\"", 300, opcId, endpointUrl); }
u16 UaConnected(int32_t opcId) { return Format(u"%d: OPCID: %d: OK", 301, opcId); }
// Same code as UaConnected, so a reader of 301 has to look at the third field: "OK" or the status
// in hex.
u16 UaConnectFailed(int32_t opcId, uint32_t statusCode) {
  return Format(u"%d: OPCID: %d: Error code 0x%08X", 301, opcId, statusCode);
}
u16 UaSubscriptionRefused(int32_t opcId, u16v statusName, const std::vector<int32_t>& tagIds) {
  u16 line = Format(u"%d: OPCID: %d: Subscription refused: %s: TagIDs: ", 302, opcId, statusName);
  // The first number goes in bare and later ones bring their own comma: 7 and 9 give "TagIDs: 7,
  // 9". An empty list leaves the line ending after "TagIDs: ".
  for (size_t i = 0; i < tagIds.size(); ++i) line += Format(i == 0 ? u"%d" : u", %d", tagIds[i]);
  return line;
}
// SubID needs %u: with %d, a value of 4294967295 would print as -1.
u16 UaMonitoredItem(int32_t opcId, uint32_t subId, int32_t tagId) {
  return Format(u"%d: OPCID: %d: SubID: %u: TagID: %d", 303, opcId, subId, tagId);
}
u16 UaDataChange(int32_t opcId, uint32_t subId, int32_t tagId, bool noData) {
  return Format(u"%d: OPCID: %d: SubID: %u: TagID: %d %s", 304, opcId, subId, tagId, NoData(noData));
}
u16 UaReadRequested(int32_t opcId, int32_t tagId, uint32_t reqId) {
  return Format(u"%d: OPCID: %d: TagID: %d: ReqID: %u", 305, opcId, tagId, reqId);
}
u16 UaReadRequestFailed(int32_t opcId, int32_t tagId, uint32_t reqId, u16v statusName) {
  return Format(u"%d: OPCID: %d: TagID: %d: ReqID: %u: %s", 305, opcId, tagId, reqId, statusName);
}
u16 UaReadResponse(int32_t opcId, int32_t tagId, uint32_t reqId, bool noData) {
  return Format(u"%d: OPCID: %d: TagID: %d: ReqID: %u %s", 306, opcId, tagId, reqId, NoData(noData));
}
// Two texts follow the ReqID, the detail first and the status name second; both are u16v, so
// swapped arguments still compile.
u16 UaReadResponseFailed(int32_t opcId, int32_t tagId, uint32_t reqId, u16v detail, u16v statusName) {
  return Format(u"%d: OPCID: %d: TagID: %d: ReqID: %u: %s: %s", 306, opcId, tagId, reqId, detail, statusName);
}
u16 UaSyncReadDone(int32_t opcId, int32_t tagId) { return Format(u"%d: OPCID: %d: TagID: %d", 307, opcId, tagId); }
u16 UaSyncReadFailed(int32_t opcId, int32_t tagId, u16v reason) {
  return Format(u"%d: OPCID: %d: TagID: %d: %s", 307, opcId, tagId, reason);
}
u16 UaSubscriptionDeleted(int32_t opcId, uint32_t subId) {
  return Format(u"%d: OPCID: %d: Delete subscription SubID: %u", 309, opcId, subId);
}
// Shares code 309 with UaSubscriptionDeleted; the word before "SubID" is the only difference.
u16 UaSubscriptionInactive(int32_t opcId, uint32_t subId) {
  return Format(u"%d: OPCID: %d: Inactivity SubID: %u", 309, opcId, subId);
}
u16 UaMonitoredItemRefused(int32_t opcId, uint32_t subId, int32_t tagId, int32_t layerId, int32_t tagIdAttribute,
                           u16v statusName) {
  return Format(u"%d: OPCID: %d: SubID: %u: TagID: %d: LayerID: %d: TagId: %d: %s", 310, opcId, subId, tagId, layerId,
                tagIdAttribute, statusName);
}
u16 UaNotificationsLost(int32_t opcId, uint32_t subId, uint32_t first, uint32_t last, u16v statusName) {
  // 7 and 7 give "message 7 lost", 7 and 9 give "messages 7 to 9 lost". The order is not checked,
  // so the caller passes the lower number as first.
  if (first == last)
    return Format(u"%d: OPCID: %d: SubID: %u: Notification message %u lost: %s", 311, opcId, subId, first, statusName);
  return Format(u"%d: OPCID: %d: SubID: %u: Notification messages %u to %u lost: %s", 311, opcId, subId, first, last,
                statusName);
}
u16 UaBlockingReadsPaused(int32_t opcId) {
  return Format(u"%d: OPCID: %d: No answer: synchronous reads go out without waiting", 312, opcId);
}
u16 UaBlockingReadsResumed(int32_t opcId) {
  return Format(u"%d: OPCID: %d: Answering again: synchronous reads wait for their answer", 312, opcId);
}
u16 UaUpkeep(int32_t opcId) { return Format(u"%d: OPCID: %d", 320, opcId); }

u16 TagRegistered(int32_t opcId, u16v tagIdentifier, int32_t tagId) {
  return Format(u"%d: OPCID: %d: Tag identifier: \"%s\": Register TagID: %d", 400, opcId, tagIdentifier, tagId);
}
u16 TagElemRegistered(int32_t tagId, int32_t elem) {
  return Format(u"%d: TagID: %d: Register Elem: %d", 401, tagId, elem);
}

// Element 0 is an element like others and gets its "Elem: 0" field; only a negative elem leaves
// the field out. The rest of the line is the same in both cases.
u16 TagBinding(const BindingFields& b) {
  u16 head = b.elem < 0 ? Format(u"%d: TagID: %d: ", 402, b.tagId)
                        : Format(u"%d: TagID: %d: Elem: %d: ", 402, b.tagId, b.elem);
  return head + Format(
                    u"LayerID: %d: Sys: %d: BaseID: %d: QueryIndex: %d: Field: \"%s\": "
                    u"FieldDT: \"%s\": FieldST: \"%s\": UpdateTheme: %s: WriteHistory: %s",
                    b.layerId, b.sys, b.baseId, b.queryIndex, b.field, b.fieldDT, b.fieldST,
                    b.updateTheme ? u"On" : u"Off", b.writeHistory ? u"On" : u"Off");
}

// Composed once per binding written: no format parsing.
u16 WritePrefix(int32_t qlId, int32_t tagId) {
  u16 line;
  // The prefix takes at most 44 characters with two full-length negative numbers, and 63 with an
  // element, so it is built in one allocation and leaves some room for the pieces appended next.
  line.reserve(96);
  line += u"403: QlID: ";
  AppendDecimal(line, qlId);
  line += u": TagID: ";
  AppendDecimal(line, tagId);
  line += u": ";
  return line;
}
// Extends the whole-tag prefix, so both forms start alike: 3, 12 and 0 give "403: QlID: 3: TagID:
// 12: Elem: 0: ".
u16 WritePrefixElem(int32_t qlId, int32_t tagId, int32_t elem) {
  u16 line = WritePrefix(qlId, tagId);
  line += u"Elem: ";
  AppendDecimal(line, elem);
  line += u": ";
  return line;
}
// A complete line under code 403, not a prefix: it names a database and a count instead of a
// TagID.
u16 WriteLockedSkipped(int32_t qlId, int32_t baseId, int32_t records) {
  return Format(u"%d: QlID: %d: BaseID: %d: Database locked: %d records left for the next pass", 403, qlId, baseId,
                records);
}
u16 LineRepeated(int32_t times) { return Format(u" (repeated %d times)", times); }
// The colon is written even for an empty reason, unlike in the layer lines, so callers should pass
// one.
u16 WriteDataFailed(u16v reason) { return u16(kWriteDataFailed) + u": " + u16(reason); }
// Ends in a colon and a blank, as WriteFieldPiece does, so that the next piece can be appended
// directly.
u16 WriteErrorPiece(uint32_t code, u16v errorText) { return Format(u"Error: 0x%08X \"%s\": ", code, errorText); }
u16 WriteFieldPiece(u16v fieldName) { return Format(u"Field \"%s\": ", fieldName); }

u16 ValueNotWritten(int32_t tagId, u16v variantTypeName, int32_t vt) {
  return Format(u"%d: TagID: %d: %s: %d", 404, tagId, variantTypeName, vt);
}
u16 WriteException(int32_t tagId, u16v message) { return Format(u"%d: TagID: %d: %s", 405, tagId, message); }
// tagId goes behind "TagID:" and tagIdAttribute behind "TagId:"; four int32_t in a row make their
// order easy to get wrong.
u16 HistoryQueryMissing(int32_t layerId, int32_t tagId, int32_t tagIdAttribute, int32_t baseId, u16v queryName) {
  return Format(u"%d: LayerID: %d: TagID: %d: TagId: %d: BaseID: %d: History query \"%s\" not found", 406, layerId,
                tagId, tagIdAttribute, baseId, queryName);
}

u16 StartLine(u16v timeZoneText, u16v versionBanner) { return Format(u"%s START %s", timeZoneText, versionBanner); }
u16 ShutdownLine(u16v versionBanner) { return Format(u"%s SHUTDOWN", versionBanner); }
u16 ListenerLine(u16v protocol, int32_t port) { return Format(u"%s listener on port %d", protocol, port); }
u16 LostLogLines(uint32_t count) { return Format(u"Log: lines lost: %u", count); }
u16 ConfigurationNotRead(u16v path, u16v reason) { return Format(u"Configuration \"%s\" not read: %s", path, reason); }
// The message is joined on behind the tab after formatting, so its length and content do not pass
// through Format.
u16 UaStackLine(u16v levelName, u16v categoryName, u16v message) {
  return Format(u"[OPC UA] %s/%s\t ", levelName, categoryName) + u16(message);
}

}  // namespace qiro::service::logmsg
