// The lines of the daily log. Numbered lines carry their code as the first
// field and are written at level 2; each builder keeps the line's format as
// operators know it, so that every caller writes it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qiro::service::logmsg {

using u16 = std::u16string;
using u16v = std::u16string_view;

// ---- layers -------------------------------------------------------------------
// 100/101: the path is the display path (no login part); layerId only when
// ok, else the reason behind ": " when there is one.
u16 OpenLayer(u16v displayPath, bool ok, int32_t layerId, u16v reason = {});
u16 ReopenLayer(u16v displayPath, bool ok, int32_t layerId, u16v reason = {});
u16 LayerLost(int32_t layerId);  // 103
// 104: a tag (or array element) of the layer's configuration left out; the
// server is its ServerUrl or ProgID as written.
u16 TagDropped(int32_t layerId, u16v server, int32_t tagIdAttribute, u16v reason);
// 105: the layer's "_qv.opc" was not read (the reason): none of its tags is
// configured. The path is the display path.
u16 LayerConfigNotRead(u16v displayPath, int32_t layerId, u16v reason);

// ---- OPC DA source ------------------------------------------------------------
u16 DaHostConnected(int32_t opcId, u16v host, int32_t hostId);                         // 200
u16 DaServerConnected(int32_t opcId, int32_t hostId, u16v progId, int32_t sessionId);  // 201
u16 DaSyncItemAdded(int32_t opcId, int32_t tagId);                                     // 202
u16 DaItemSubscribed(int32_t opcId, int32_t tagId);                                    // 203
u16 DaValueArrived(int32_t opcId, int32_t tagId);                                      // 204
u16 DaStoreError(int32_t opcId, u16v errorText);                                       // 204
u16 DaSyncReadDone(int32_t opcId, int32_t tagId);                                      // 207
u16 DaSyncReadFailed(int32_t opcId, int32_t tagId, u16v reason);                       // 207
u16 DaSyncReadComError(int32_t opcId, int32_t tagId, u16v errorText, uint32_t code);   // 207
u16 DaUpkeep(int32_t opcId);                                                           // 220

// ---- OPC UA source ------------------------------------------------------------
u16 UaConnecting(int32_t opcId, u16v endpointUrl);        // 300
u16 UaConnected(int32_t opcId);                           // 301
u16 UaConnectFailed(int32_t opcId, uint32_t statusCode);  // 301
// 302: the server refused the subscription (status name); the TagIDs of the
// subscribed tags it would have carried, in key order.
u16 UaSubscriptionRefused(int32_t opcId, u16v statusName, const std::vector<int32_t>& tagIds);
u16 UaMonitoredItem(int32_t opcId, uint32_t subId, int32_t tagId);  // 303
// 304/306: `noData` adds ": NoData".
u16 UaDataChange(int32_t opcId, uint32_t subId, int32_t tagId, bool noData);             // 304
u16 UaReadRequested(int32_t opcId, int32_t tagId, uint32_t reqId);                       // 305
u16 UaReadRequestFailed(int32_t opcId, int32_t tagId, uint32_t reqId, u16v statusName);  // 305
u16 UaReadResponse(int32_t opcId, int32_t tagId, uint32_t reqId, bool noData);           // 306
u16 UaReadResponseFailed(int32_t opcId, int32_t tagId, uint32_t reqId, u16v detail,
                         u16v statusName);                        // 306
u16 UaSyncReadDone(int32_t opcId, int32_t tagId);                 // 307
u16 UaSyncReadFailed(int32_t opcId, int32_t tagId, u16v reason);  // 307
u16 UaSubscriptionDeleted(int32_t opcId, uint32_t subId);         // 309
u16 UaSubscriptionInactive(int32_t opcId, uint32_t subId);        // 309
// 310: the server refused the monitored item of a subscribed tag (status name).
u16 UaMonitoredItemRefused(int32_t opcId, uint32_t subId, int32_t tagId, int32_t layerId, int32_t tagIdAttribute,
                           u16v statusName);
// 311: notification messages of the subscription that could not be had
// again; the values they carried are lost (status name).
u16 UaNotificationsLost(int32_t opcId, uint32_t subId, uint32_t first, uint32_t last, u16v statusName);
// 312: a blocking read of the server timed out: its synchronous reads go out
// without waiting until it answers again; and when it does.
u16 UaBlockingReadsPaused(int32_t opcId);
u16 UaBlockingReadsResumed(int32_t opcId);
u16 UaUpkeep(int32_t opcId);  // 320

// ---- tag registry -------------------------------------------------------------
u16 TagRegistered(int32_t opcId, u16v tagIdentifier, int32_t tagId);  // 400
u16 TagElemRegistered(int32_t tagId, int32_t elem);                   // 401

struct BindingFields {
  int32_t tagId = 0;
  int32_t elem = -1;  // below 0: the binding of a whole tag
  int32_t layerId = 0;
  int32_t sys = 0;
  int32_t baseId = 0;
  int32_t queryIndex = 0;
  u16v field, fieldDT, fieldST;
  bool updateTheme = false;
  bool writeHistory = false;
};
u16 TagBinding(const BindingFields& b);  // 402

// ---- write pass ---------------------------------------------------------------
// 403: the prefix, then the pieces below as the write goes on.
u16 WritePrefix(int32_t qlId, int32_t tagId);
u16 WritePrefixElem(int32_t qlId, int32_t tagId, int32_t elem);
// One line per pass for the records of a locked database that were not tried.
u16 WriteLockedSkipped(int32_t qlId, int32_t baseId, int32_t records);
inline constexpr u16v kWriteDataFailed = u"Write data failed";
u16 WriteDataFailed(u16v reason);  // "Write data failed: %s": no layer, layer not open, no database
inline constexpr u16v kWriteDb = u"DB: ";
inline constexpr u16v kWriteOk = u"OK: ";
inline constexpr u16v kWriteQueryOpenFalse = u"Query open: FALSE";
inline constexpr u16v kWriteQueryOk = u"Query: OK: ";
inline constexpr u16v kWriteData = u"Data: ";
inline constexpr u16v kWriteDone = u"OK";
inline constexpr u16v kHistoryOk = u" : History OK ";
inline constexpr u16v kHistoryFailed = u" : History FAILED ";
inline constexpr u16v kHistorySkip = u" : History Skip ";
u16 WriteErrorPiece(uint32_t code, u16v errorText);  // "Error: 0x%08X \"%s\": "
u16 WriteFieldPiece(u16v fieldName);                 // "Field \"%s\": "

u16 ValueNotWritten(int32_t tagId, u16v variantTypeName, int32_t vt);  // 404
u16 WriteException(int32_t tagId, u16v message);                       // 405
// 406: no history row, the layer's history query is not in its database.
u16 HistoryQueryMissing(int32_t layerId, int32_t tagId, int32_t tagIdAttribute, int32_t baseId, u16v queryName);

// ---- unnumbered lines ---------------------------------------------------------
u16 StartLine(u16v timeZoneText, u16v versionBanner);  // level 1, flushed
u16 ShutdownLine(u16v versionBanner);                  // level 1, flushed
u16 ListenerLine(u16v protocol, int32_t port);         // "HTTPS"/"HTTP"; level 1, flushed
// " (repeated %d times)": behind a failure's line that repeated (403, 100,
// 101; RepeatedLine.h).
u16 LineRepeated(int32_t times);
// Written by the log itself before the first line after lost ones; level 1.
u16 LostLogLines(uint32_t count);
// The service configuration file is there but was not read (the reason);
// level 1, flushed, written whatever the log settings.
u16 ConfigurationNotRead(u16v path, u16v reason);
// OPC UA stack diagnostics (debug mode): level and category names of the stack.
u16 UaStackLine(u16v levelName, u16v categoryName, u16v message);
// Prefix given to the OPC DA bridge for its own lines (debug mode).
inline constexpr char16_t kDaBridgeLogPrefix[] = u"qdadll:";

}  // namespace qiro::service::logmsg
