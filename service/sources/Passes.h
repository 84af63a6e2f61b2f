// The passes of the OPC sources over the server list, on the parts they use:
// connecting a server, the OPC UA and OPC DA polls, and the upkeep that keeps
// every server connected. The OPC DA steps are the OPC DA source's, handed
// in; an unset step skips OPC DA.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win32/Types.h"
#include "service/model/OpcServerRecord.h"
#include "service/model/SourceParts.h"

namespace qiro::service {

// What the passes call of the OPC DA source.
struct DaSourceSteps {
  std::function<void(DaServerRecord&)> connect;
  std::function<void(DaServerRecord&, const std::u16string& key, TagConfig& tag)> readSync;
  std::function<void(DaServerRecord&)> keepConnected;
};

// What the passes work on.
struct PassParts {
  ServerList& servers;
  SourceParts source;
  DaSourceSteps da;
};

// (Re)connects one server of either kind.
void ConnectServer(const PassParts& parts, OpcServerRecord& record);

// A polled read: OPC UA tags asynchronously, OPC DA tags synchronously.
void ReadTagAsync(const PassParts& parts, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);
void ReadTagSync(const PassParts& parts, OpcServerRecord& record, std::u16string_view key, TagConfig& tag);

// True when at least the tag's RefreshRate ms have passed since its last
// poll (a tag never polled is due).
bool TagIsDue(const TagConfig& tag, const FILETIME& now);

// Reads the due polled tags of every server of the type, in list and key
// order. A due tag's last poll time advances whatever its read mode; an
// OPC UA server whose connect is in flight is left for a later poll.
void PollServers(const PassParts& parts, ServerType serverType);

// One upkeep step for every server: log 320 and the OPC UA step for an
// OPC UA server with a client, log 220 and the OPC DA step for an OPC DA
// server.
void KeepServersConnected(const PassParts& parts);

// The upkeep step (log 320 first) of each OPC UA server whose connect has
// ended, so that it is taken up before the next upkeep tick; the others are
// left alone.
void TakeUpEndedConnects(const PassParts& parts);

}  // namespace qiro::service
