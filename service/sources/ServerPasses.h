// Where the passes of the OPC sources join the service: connecting a server,
// the OPC UA and OPC DA polls and the upkeep, each on the parts of the
// service object it uses (Passes.h), with the service's OPC DA seams as the
// OPC DA steps.
#pragma once

#include <string_view>

#include "service/sources/Passes.h"

namespace qiro::service {

struct ServiceObject;
struct ServiceSeams;

// (Re)connects one server of either kind.
void ConnectServer(ServiceObject& service, OpcServerRecord& record);

// A polled read: OPC UA tags asynchronously, OPC DA tags synchronously.
void ReadTagAsync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);
void ReadTagSync(ServiceObject& service, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);

// The polls of the OPC UA and of the OPC DA servers.
void PollUaServers(ServiceObject& service);
void PollDaServers(ServiceObject& service);

// One upkeep step for every server.
void KeepServersConnected(ServiceObject& service);
// The upkeep step of the OPC UA servers whose connect has ended.
void TakeUpEndedConnects(ServiceObject& service);

// Fills the seams connectServer, pollUaServers, pollDaServers,
// keepServersConnected and takeUpEndedConnects.
void InstallSourceSeams(ServiceSeams& seams);

}  // namespace qiro::service
