// Request paths from the network: the command lookup and the JSON reply take
// any bytes, and every reply is one valid JSON object.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "service/httpserv/CommandTable.h"

using namespace qiro::service::httpserv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is the path, the rest the version text.
  size_t cut = input.find('\n');
  httplib::Request request;
  request.path = input.substr(0, cut);
  std::string version = cut == std::string::npos ? "" : input.substr(cut + 1);
  httplib::Response response;
  DispatchCommand(request, response, version);
  if (response.status != -1) std::abort();
  auto reply = nlohmann::json::parse(response.body);
  if (!reply.is_object() || !reply.contains("retval") || !reply.contains("version")) std::abort();
  bool isHelp = CommandKey(request.path) == "/HELP";
  if (reply.contains("commands") != isHelp) std::abort();
  return 0;
}
