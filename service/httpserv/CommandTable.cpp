/*
 * Turns a request path into a command and the command's result code into a JSON reply.
 * DispatchCommand reduces the path to a key, looks it up and runs the handler, and ReplyText
 * builds the body from the code and the same map. An unknown command still gets a normal reply
 * carrying its error code, while a command that needs authentication gets a bare 403 and an
 * exception a bare 500.
 */
#include "service/httpserv/CommandTable.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace qiro::service::httpserv {

namespace {

// The handler only returns a code; ReplyText builds the list itself from the map's keys.
int HelpCommand() { return kResultListCommands; }

const std::map<int, std::string_view>& ResultTextMap() {
  static const std::map<int, std::string_view> texts = {
      {kResultOk, "OK"},
      {kResultCommonError, "Common error"},
      {kResultUnknownCommand, "Unknown command. Use command /HELP to get the commands list"},
      {kResultLayerNotFound, "Layer not found"},
      {kResultNotEnoughParameters, "Not enough parameters"},
  };
  return texts;
}

}  // namespace

const CommandMap& DefaultCommandMap() {
  static const CommandMap commands = {
      {"/HELP", CommandEntry{&HelpCommand, false}},
  };
  return commands;
}

std::string_view ResultText(int code) {
  const auto& texts = ResultTextMap();
  auto it = texts.find(code);
  return it == texts.end() ? std::string_view() : it->second;
}

std::string CommandKey(std::string_view path) {
  // For example, "/help?x=1" becomes "/HELP"; without a '?' the whole path is kept.
  std::string key(path.substr(0, path.find('?')));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

std::string ReplyText(int code, const CommandMap& commands, std::string_view versionUtf8) {
  // An object keeps its members in name order, as the reply wants.
  nlohmann::json reply = nlohmann::json::object();
  if (code == kResultListCommands) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, entry] : commands) list.push_back(name);
    reply["commands"] = std::move(list);
  }
  // Code 1 has no text, so a command list goes out with an empty "error" and, below, a "retval" of
  // 0.
  reply["error"] = ResultText(code);
  reply["retval"] = code == kResultListCommands ? kResultOk : code;
  reply["version"] = versionUtf8;
  // Text that is not UTF-8 is replaced, never thrown about.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DispatchCommand(const httplib::Request& request, httplib::Response& response, std::string_view versionUtf8,
                     const CommandMap& commands) {
  try {
    int code = kResultUnknownCommand;
    auto it = commands.find(CommandKey(request.path));
    if (it != commands.end()) {
      if (it->second.requiresAuthentication) {
        response.status = 403;
        return;
      }
      code = it->second.handler();
    }
    response.set_content(ReplyText(code, commands, versionUtf8), "application/json");
  } catch (...) {
    response.body.clear();
    response.status = 500;
  }
}

}  // namespace qiro::service::httpserv
