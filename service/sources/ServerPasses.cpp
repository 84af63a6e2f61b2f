#include "service/sources/ServerPasses.h"

#include "platform/win32/Clock.h"
#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"
#include "service/sources/UaSource.h"

namespace qiro::service {

namespace {

void PollServers(ServiceObject& service, ServerType serverType) {
  FILETIME now;
  win32::GetSystemTimeAsFileTime(&now);
  for (auto& record : service.model.servers) {
    if (record->type != serverType) continue;
    // Its tags stay due and are read at the first poll after the connect.
    if (UaServerRecord* ua = record->AsUa(); ua && UaConnectInFlight(*ua)) continue;
    for (auto& [key, tag] : record->tags) {
      if (!TagIsDue(tag, now)) continue;
      tag.lastPollTime = now;
      if (tag.SubscriptionType == kPollAsync)
        ReadTagAsync(service, *record, key, tag);
      else if (tag.SubscriptionType == kPollSync)
        ReadTagSync(service, *record, key, tag);
    }
  }
}

}  // namespace

void ConnectServer(ServiceObject& service, OpcServerRecord& record) {
  if (UaServerRecord* ua = record.AsUa())
    ConnectUaServer(service.sourceParts(), *ua);
  else if (DaServerRecord* da = record.AsDa(); da && service.seams.connectDaServer)
    service.seams.connectDaServer(service, *da);
}

void ReadTagAsync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  if (UaServerRecord* ua = record.AsUa())
    ReadUaTagAsync(service.sourceParts(), *ua, key, tag);
  else
    ReadTagSync(service, record, key, tag);
}

void ReadTagSync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag) {
  if (UaServerRecord* ua = record.AsUa())
    ReadUaTagSync(service.sourceParts(), *ua, key, tag);
  else if (DaServerRecord* da = record.AsDa(); da && service.seams.readDaTagSync)
    service.seams.readDaTagSync(service, *da, std::u16string(key), tag);
}

bool TagIsDue(const TagConfig& tag, const FILETIME& now) {
  const double elapsedMs =
      double(win32::FileTimeToU64(now)) / 10000.0 - double(win32::FileTimeToU64(tag.lastPollTime)) / 10000.0;
  return elapsedMs >= double(tag.RefreshRate);
}

void PollUaServers(ServiceObject& service) { PollServers(service, kServerUa); }
void PollDaServers(ServiceObject& service) { PollServers(service, kServerDa); }

void KeepServersConnected(ServiceObject& service) {
  for (auto& record : service.model.servers) {
    if (UaServerRecord* ua = record->AsUa()) {
      if (!UaConnectionOf(*ua)) continue;
      WriteLog(service.log, 2, logmsg::UaUpkeep(ua->OPCID), false);
      KeepUaServerConnected(service.sourceParts(), *ua);
    } else if (DaServerRecord* da = record->AsDa()) {
      WriteLog(service.log, 2, logmsg::DaUpkeep(da->OPCID), false);
      if (service.seams.keepDaServerConnected) service.seams.keepDaServerConnected(service, *da);
    }
  }
}

void InstallSourceSeams(ServiceSeams& seams) {
  seams.connectServer = &ConnectServer;
  seams.pollUaServers = &PollUaServers;
  seams.pollDaServers = &PollDaServers;
  seams.keepServersConnected = &KeepServersConnected;
}

}  // namespace qiro::service
