// Raw bytes from the network through the real listener and the loop thread:
// whatever arrives, the server answers or closes within its deadlines, every
// answer begins with an HTTP/1.1 status line, and a 200 is never empty.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "service/httpserv/CommandServer.h"
#include "service/httpserv/tests/LoopThread.h"
#include "service/httpserv/tests/RawClient.h"

using namespace qiro::service;
using namespace qiro::service::httpserv;

namespace {

struct Served {
  testing::LoopThread loop;
  std::unique_ptr<CommandServer> server;
  int port = -1;

  Served() {
    CommandServerEnv env;
    env.versionUtf8 = "10.0.0.0u.x64";
    env.bindAddress = "127.0.0.1";
    server = std::make_unique<CommandServer>(env);
    ServiceSettings settings;
    settings.HttpSupport = 1;
    // Plain HTTP needs a port named (0 means off): one that is free now.
    while (port < 0) {
      settings.HttpPort = testing::FreeLoopbackPort();
      loop.Run([&] { server->Start(settings); });
      if (!server->Ports().empty()) port = server->Ports()[0];
    }
  }
};

Served& TheServer() {
  static Served* served = new Served;
  return *served;
}

bool StartsWithStatusLine(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 13) return false;
  for (size_t i = 9; i < 12; ++i)
    if (answer[i] < '0' || answer[i] > '9') return false;
  return answer[12] == ' ';
}

// The length the first answer announces; -1 when it names none.
long ContentLength(const std::string& answer) {
  size_t headEnd = answer.find("\r\n\r\n");
  size_t at = answer.find("\r\nContent-Length: ");
  if (at == std::string::npos || at > headEnd) return -1;
  return std::atol(answer.c_str() + at + 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Served& served = TheServer();
  testing::RawClient client(served.port);
  if (!client.connected()) std::abort();
  client.ResetOnClose();
  client.Send(std::string_view(reinterpret_cast<const char*>(data), size));
  client.EndSending();
  std::string answer = client.ReadUntilClosed(std::chrono::seconds(20));
  // A connection the server neither answered nor closed is a hang.
  if (!client.closedByServer()) std::abort();
  if (answer.empty()) return 0;
  if (!StartsWithStatusLine(answer)) std::abort();
  if (answer.compare(9, 3, "200") == 0 && ContentLength(answer) <= 0) std::abort();
  // A few answers per connection at most, each small.
  if (answer.size() > 64 * 1024) std::abort();
  return 0;
}
