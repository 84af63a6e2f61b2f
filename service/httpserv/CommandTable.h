// The command table of the command server and the JSON reply of a command.
// Everything here runs on the service's loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qiro::service::httpserv {

// Result codes of a command handler; 1 means "answered, list the commands".
inline constexpr int kResultListCommands = 1;
inline constexpr int kResultOk = 0;
inline constexpr int kResultCommonError = -1;
inline constexpr int kResultUnknownCommand = -2;
inline constexpr int kResultLayerNotFound = -101;
inline constexpr int kResultNotEnoughParameters = -103;

struct CommandEntry {
  int (*handler)() = nullptr;
  // A command that reads layer data or changes state must carry this flag:
  // the server has no way to authenticate a caller yet, so such a command is
  // refused (403) until it has one.
  bool requiresAuthentication = false;
};

// Keyed by the command text in upper case, kept in text order.
using CommandMap = std::map<std::string, CommandEntry, std::less<>>;

const CommandMap& DefaultCommandMap();
// Text of a result code; empty for a code without one.
std::string_view ResultText(int code);

// The command key of a request path: the path (no query) with ASCII letters
// upper-cased.
std::string CommandKey(std::string_view path);

// The compact JSON reply, members in name order: "commands" (only for
// kResultListCommands), "error", "retval", "version".
std::string ReplyText(int code, const CommandMap& commands, std::string_view versionUtf8);

// Answers one request: looks its key up and fills the response with the JSON
// reply (status left unset, which the library sends as 200). Never throws: a
// failure inside becomes status 500.
void DispatchCommand(const httplib::Request& request, httplib::Response& response, std::string_view versionUtf8,
                     const CommandMap& commands = DefaultCommandMap());

}  // namespace qiro::service::httpserv
