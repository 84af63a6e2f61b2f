// The passes of the OPC sources over the server list: connecting a server,
// the OPC UA and OPC DA polls, and the upkeep that keeps every server
// connected. The OPC DA parts go through the service's OPC DA seams and are
// skipped while those are unset.
#pragma once

#include <string_view>

#include "platform/win32/Types.h"
#include "service/model/OpcServerRecord.h"

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// (Re)connects one server of either kind.
void ConnectServer(ServiceObject& service, OpcServerRecord& record);

// A polled read: OPC UA tags asynchronously, OPC DA tags synchronously.
void ReadTagAsync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);
void ReadTagSync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);

// True when at least the tag's RefreshRate ms have passed since its last
// poll (a tag never polled is due).
bool TagIsDue(const TagConfig& tag, const FILETIME& now);

// Reads the due polled tags of every OPC UA (OPC DA) server, in list and
// key order. A due tag's last poll time advances whatever its read mode; an
// OPC UA server whose connect is in flight is left for a later poll.
void PollUaServers(ServiceObject& service);
void PollDaServers(ServiceObject& service);

// One upkeep step for every server: log 320 and the OPC UA step for an
// OPC UA server with a client, log 220 and the OPC DA step for an OPC DA
// server.
void KeepServersConnected(ServiceObject& service);

// Fills the seams connectServer, pollUaServers, pollDaServers and
// keepServersConnected.
void InstallSourceSeams(ServiceSeams& seams);

}  // namespace qiro::service
