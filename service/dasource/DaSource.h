// The OPC DA source of the service: connecting an OPC DA server record
// through the bridge, storing its data changes, reading its polled tags and
// keeping it connected. Everything runs on the service's loop thread; the
// bridge calls back on it, also from inside these calls.
#pragma once

#include <string>

#include "dabridge/qiroopcda.h"
#include "service/model/OpcServerRecord.h"
#include "service/model/SourceParts.h"

namespace qiro::service {

class DaBridge;

// Disconnects an old connection, connects host and server (log 200, 201),
// then per tag in key order: SubscriptionType 0 subscribes (203), 1 adds a
// sync item whose handle the tag keeps (202), others nothing. A failed host
// or server leaves the record without a slot, for the next upkeep.
void ConnectDaServer(const SourceParts& source, DaBridge& bridge, DaServerRecord& record);

// The data-change callback handed to the bridge; `user` is the record, whose
// connection holds the parts it stores into. Stores every item under one
// DataLock entry (log 204 each); an item that cannot be stored is logged and
// the next one is stored.
void DaDataChangeCallback(DataChangeArgs* args, void* user);

// Reads one polled tag through its sync item and stores it (log 207). Only
// OPC DA tags with SubscriptionType above 0, a sync item and a connected
// record are read; others are left without a log line.
void ReadDaTagSync(const SourceParts& source, DaBridge& bridge, DaServerRecord& record, const std::u16string& key,
                   TagConfig& tag);

// One upkeep step: a server not running (or the bridge unbound) is
// disconnected; a record without a slot is connected again.
void KeepDaServerConnected(const SourceParts& source, DaBridge& bridge, DaServerRecord& record);

// End of the loop: every connection of the bridge goes; the records keep no
// slot.
void DisconnectDaServers(ServerList& servers, DaBridge& bridge);

}  // namespace qiro::service
