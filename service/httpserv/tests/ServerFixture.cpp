/*
 * Runs a command server for a test and gives it clients, settings and a captured log. Start and
 * Stop are handed to the loop thread and waited for, while the test's own thread creates and
 * destroys the server object. Log lines arrive through a callback into a vector that a mutex
 * guards. The socket helpers find free ports or keep one occupied.
 */
#include "service/httpserv/tests/ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qiro::service::httpserv::testing {

namespace {

int BoundLoopbackSocket(int port, bool sharePort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int yes = 1;
  // The option must be set before bind to have an effect on it.
  if (sharePort) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

int FreePort() {
  int fd = BoundLoopbackSocket(0, false);
  int port = PortOf(fd);
  close(fd);
  return port;
}

PortHolder::PortHolder() {
  // The port is shareable from this side, so a second bind to it fails unless the other socket
  // sets SO_REUSEPORT too.
  fd_ = BoundLoopbackSocket(0, true);
  listen(fd_, 1);
  port_ = PortOf(fd_);
}

PortHolder::~PortHolder() { close(fd_); }

ServerFixture::ServerFixture() {
  certificate_ = MakeTestCertificate(folder_.path());
  // The callback captures `this` and writes to the log members, so the server must not log once
  // they are gone.
  env_.log = [this](uint16_t, std::u16string_view line, bool) {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(text::Utf16ToUtf8(line));
  };
  // Names are used as given; the program folder is not the point here.
  env_.resolvePath = [](std::u16string_view name) { return std::optional<std::u16string>(name); };
  env_.versionUtf8 = kVersion;
  env_.bindAddress = "127.0.0.1";
}

// The log members are declared after `server_` and so are destroyed before it. Stopping here, in
// the destructor's body, ends the server while they and the loop thread still exist.
ServerFixture::~ServerFixture() { StopServer(); }

ServiceSettings ServerFixture::BothListeners() {
  ServiceSettings s;
  s.HttpSupport = 1;
  s.HttpPort = FreePort();
  s.SSLSupport = 1;
  s.SSLPort = FreePort();
  s.SSLCertFile = text::Utf8ToUtf16(certificate_.cert.string());
  s.SSLCertKeyFile = text::Utf8ToUtf16(certificate_.key.string());
  return s;
}

void ServerFixture::StartServer(const ServiceSettings& settings) {
  // A repeated start reuses the same server object with the new settings; after StopServer a new
  // one is made from `env_`.
  if (!server_) server_ = std::make_unique<CommandServer>(env_);
  loop_.Run([&] { server_->Start(settings); });
}

void ServerFixture::StopServer() {
  if (!server_) return;
  loop_.Run([&] { server_->Stop(); });
  server_.reset();
}

std::vector<std::string> ServerFixture::LogLines() {
  std::lock_guard<std::mutex> lock(logMutex_);
  return log_;
}

bool ServerFixture::LogHas(const std::string& part) {
  // LogLines returns a copy, so the search runs without holding the mutex.
  for (const auto& line : LogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::unique_ptr<httplib::ClientImpl> ServerFixture::HttpClient(int port) {
  auto client = std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
  client->set_connection_timeout(10);
  client->set_read_timeout(20);
  return client;
}

std::unique_ptr<httplib::ClientImpl> ServerFixture::HttpsClient(int port) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  // The test certificate is self-signed, so it serves as its own authority and verification can
  // stay on.
  client->set_ca_cert_path(certificate_.cert.c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(10);
  client->set_read_timeout(20);
  return client;
}

}  // namespace qiro::service::httpserv::testing
