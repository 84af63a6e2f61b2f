/*
 * Runs each pass by asking a record for its OPC UA or OPC DA form and handing the work to that
 * side: the UaSource functions directly, the OPC DA steps through the function objects in
 * PassParts. A poll filters by server type and due time before it reads, while the upkeep takes in
 * both types. No state is held here; what lasts between passes lives in the records, their tags
 * and their connections.
 */
#include "service/sources/Passes.h"

#include "platform/win32/Clock.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"
#include "service/sources/UaSource.h"

namespace qiro::service {

void ConnectServer(const PassParts& parts, OpcServerRecord& record) {
  if (UaServerRecord* ua = record.AsUa())
    ConnectUaServer(parts.source, *ua);
  else if (DaServerRecord* da = record.AsDa(); da && parts.da.connect)
    parts.da.connect(*da);
}

void ReadTagAsync(const PassParts& parts, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  if (UaServerRecord* ua = record.AsUa())
    ReadUaTagAsync(parts.source, *ua, key, tag);
  else
    ReadTagSync(parts, record, key, tag);
}

void ReadTagSync(const PassParts& parts, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  if (UaServerRecord* ua = record.AsUa())
    ReadUaTagSync(parts.source, *ua, key, tag);
  else if (DaServerRecord* da = record.AsDa(); da && parts.da.readSync)
    parts.da.readSync(*da, std::u16string(key), tag);
}

bool TagIsDue(const TagConfig& tag, const FILETIME& now) {
  // FILETIME counts 100 ns units, so dividing by 10000 gives ms: with a RefreshRate of 1000, a
  // last poll 9,999,000 units back is 999.9 ms and not due. Subtracting as double lets a clock set
  // back give a negative time, not a huge unsigned one.
  const double elapsedMs =
      double(win32::FileTimeToU64(now)) / 10000.0 - double(win32::FileTimeToU64(tag.lastPollTime)) / 10000.0;
  return elapsedMs >= double(tag.RefreshRate);
}

void PollServers(const PassParts& parts, ServerType serverType) {
  FILETIME now;
  win32::GetSystemTimeAsFileTime(&now);
  for (auto& record : parts.servers) {
    if (record->type != serverType) continue;
    // Its tags stay due and are read at the first poll after the connect.
    if (UaServerRecord* ua = record->AsUa(); ua && UaConnectInFlight(*ua)) continue;
    for (auto& [key, tag] : record->tags) {
      if (!TagIsDue(tag, now)) continue;
      // Stamped before the read, so a tag whose read fails also waits a full RefreshRate.
      tag.lastPollTime = now;
      if (tag.SubscriptionType == kPollAsync)
        ReadTagAsync(parts, *record, key, tag);
      else if (tag.SubscriptionType == kPollSync)
        ReadTagSync(parts, *record, key, tag);
    }
  }
}

namespace {

void KeepUaServer(const PassParts& parts, UaServerRecord& record) {
  WriteLog(parts.source.log, 2, logmsg::UaUpkeep(record.OPCID), false);
  KeepUaServerConnected(parts.source, record);
}

}  // namespace

void KeepServersConnected(const PassParts& parts) {
  for (auto& record : parts.servers) {
    if (UaServerRecord* ua = record->AsUa()) {
      if (UaConnectionOf(*ua)) KeepUaServer(parts, *ua);
    } else if (DaServerRecord* da = record->AsDa()) {
      WriteLog(parts.source.log, 2, logmsg::DaUpkeep(da->OPCID), false);
      if (parts.da.keepConnected) parts.da.keepConnected(*da);
    }
  }
}

void TakeUpEndedConnects(const PassParts& parts) {
  for (auto& record : parts.servers) {
    UaServerRecord* ua = record->AsUa();
    const UaConnection* connection = ua ? UaConnectionOf(*ua) : nullptr;
    // Tested first because KeepUaServer logs before it looks at the connect.
    if (connection && connection->ConnectEnded()) KeepUaServer(parts, *ua);
  }
}

}  // namespace qiro::service
