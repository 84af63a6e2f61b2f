// Texts of the administrator's OPC UA clients: endpoint URLs rewritten to
// the host the operator typed, the rows describing an endpoint, and the log
// lines every administrator client sends to the main frame.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "opcua/DateTime.h"
#include "opcua/Log.h"
#include "opcua/Messages.h"

namespace qiro::admin {

// When both start with "opc.tcp" (any case) and both name a port, the host
// of `url` becomes the host of `typed`; the endpoint's own port and path
// stay. A bracketed IPv6 host counts as one host. Otherwise `url` as it is.
std::u16string ReplaceEndpointHost(std::u16string_view url, std::u16string_view typed);

// The seven rows (label, value) describing `endpoint`: server URL,
// application name, type, URI, product URI, security mode and policy. An
// endpoint URL that is not opc.tcp gives seven empty rows.
using EndpointRows = std::array<std::pair<std::u16string, std::u16string>, 7>;
EndpointRows EndpointDetailRows(const opcua::EndpointDescription& endpoint, std::u16string_view typed);

// "[OPC UA] yyyy-mm-dd hh:mm:ss level/category\t " and the message, cut at
// 2047 characters, from the process ANSI code page.
std::u16string FormatOPCUALogLine(const opcua::DateTimeStruct& localTime, opcua::LogLevel level,
                                  opcua::LogCategory category, std::string_view message);
// The same line stamped with the local time now.
std::u16string OPCUALogLineNow(opcua::LogLevel level, opcua::LogCategory category, std::string_view message);
// A line to the main frame's log as WM_LOGLINE (window thread only).
void SendLogLineToFrame(const std::u16string& line);
// The logger of every administrator OPC UA client used on the window
// thread: the line, stamped with the local time, to the main frame.
void OPCUALogToFrame(opcua::LogLevel level, opcua::LogCategory category, std::string_view message);

}  // namespace qiro::admin
