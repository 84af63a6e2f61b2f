#include "service/httpserv/Listener.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "service/httpserv/CommandWindow.h"
#include "service/httpserv/RequestFrame.h"

namespace qiro::service::httpserv {

// cpp-httplib's request handling on a request read already: routing, HEAD,
// compression, keep-alive headers and its error answers stay the library's.
class CommandHttpServer : public httplib::Server {
 public:
  bool Answer(httplib::Stream& stream, bool closeAfter, bool& clientCloses) {
    return process_request(stream, closeAfter, clientCloses, nullptr);
  }
};

namespace {

// Seconds a kept-alive connection may idle, as the answers announce it.
constexpr time_t kKeepAliveAnnouncedSeconds = 2;

// One request in memory as the library's stream; what the library writes is
// collected, so the answer leaves in one write.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(std::string_view request, const PeerAddresses& peer) : request_(request), peer_(peer) {}

  bool is_readable() const override { return read_ < request_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, request_.size() - read_);
    request_.copy(ptr, n, read_);
    read_ += n;
    return ssize_t(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    written_.append(ptr, size);
    return ssize_t(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.remoteIp;
    port = peer_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.localIp;
    port = peer_.localPort;
  }
  // No socket for the library to wait on: all it reads is here.
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string& written() { return written_; }

 private:
  std::string_view request_;
  size_t read_ = 0;
  const PeerAddresses& peer_;
  std::string written_;
};

// Requests the library cannot route leave the status at 400 or above; one
// still unset gets the "not here" answer.
void OnHttpError(const httplib::Request&, httplib::Response& response) {
  if (response.status == -1) response.status = 404;
}

}  // namespace

bool RequireModernTls(SSL_CTX* context) {
  return context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
         SSL_CTX_set_cipher_list(context, kTls12Ciphers) == 1;
}

Listener::Listener(Protocol protocol, std::unique_ptr<SSL_CTX, TlsContextFree> tls,
                   std::shared_ptr<CommandWindow> window, std::shared_ptr<ConnectionBudget> budget)
    : protocol_(protocol),
      tls_(std::move(tls)),
      server_(std::make_unique<CommandHttpServer>()),
      budget_(budget ? std::move(budget) : ConnectionBudget::ForThisProcess()) {
  options_.answerThreads = kConnectionThreads;
  options_.maxRequestsPerConnection = protocol == Protocol::Https ? kHttpsKeepAliveRequests : kHttpKeepAliveRequests;
  server_->set_keep_alive_max_count(options_.maxRequestsPerConnection);
  server_->set_keep_alive_timeout(kKeepAliveAnnouncedSeconds);
  // The handler keeps the window object alive for as long as the server runs.
  server_->Get(".*", [window = std::move(window)](const httplib::Request& request, httplib::Response& response) {
    window->RouteToCommandWindow(request, response);
  });
  server_->set_error_handler(&OnHttpError);
}

Listener::~Listener() {
  if (!loop_ && listenFd_ >= 0) close(listenFd_);
}

std::shared_ptr<Listener> Listener::CreateHttp(std::shared_ptr<CommandWindow> window,
                                               std::shared_ptr<ConnectionBudget> budget) {
  return std::shared_ptr<Listener>(new Listener(Protocol::Http, nullptr, std::move(window), std::move(budget)));
}

std::shared_ptr<Listener> Listener::CreateHttps(std::shared_ptr<CommandWindow> window, const std::string& certFile,
                                                const std::string& keyFile, std::shared_ptr<ConnectionBudget> budget) {
  if (certFile.empty() || keyFile.empty()) return nullptr;
  std::unique_ptr<SSL_CTX, TlsContextFree> tls(SSL_CTX_new(TLS_server_method()));
  bool usable = tls && RequireModernTls(tls.get()) &&
                SSL_CTX_use_certificate_chain_file(tls.get(), certFile.c_str()) == 1 &&
                SSL_CTX_use_PrivateKey_file(tls.get(), keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                SSL_CTX_check_private_key(tls.get()) == 1;
  // The reasons stay in this thread's error queue otherwise.
  ERR_clear_error();
  if (!usable) return nullptr;
  SSL_CTX_set_options(tls.get(), SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  // Writes on non-blocking sockets are retried from wherever they stopped.
  SSL_CTX_set_mode(tls.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return std::shared_ptr<Listener>(new Listener(Protocol::Https, std::move(tls), std::move(window), std::move(budget)));
}

int Listener::Bind(const std::string& address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_REUSEADDR only: no port sharing with another process, which would
  // hide that the port is taken.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  return port_;
}

Answer Listener::AnswerRequest(std::string_view request, const PeerAddresses& peer, bool closeAfter) {
  const std::string whole = WithoutRangeHeaders(request);
  RequestStream stream(whole, peer);
  bool clientCloses = false;
  bool answered = false;
  try {
    answered = server_->Answer(stream, closeAfter, clientCloses);
  } catch (...) {
    return {std::string(ClosingAnswer(500)), true};
  }
  return {std::move(stream.written()), closeAfter || clientCloses || !answered};
}

void Listener::Start() {
  if (listenFd_ < 0 || loop_) return;
  loop_ = std::make_unique<ConnectionLoop>(
      listenFd_, tls_.get(), budget_,
      [this](std::string_view request, const PeerAddresses& peer, bool closeAfter) {
        return AnswerRequest(request, peer, closeAfter);
      },
      options_);
  // The thread holds the listener, so that a stop that gives up waiting
  // never frees what the thread still uses.
  std::thread([self = shared_from_this()] { self->Serve(); }).detach();
}

void Listener::Serve() {
  loop_->Run();
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  finishedChanged_.notify_all();
}

void Listener::RequestStop() {
  if (loop_) loop_->Stop();
}

bool Listener::StopAndWait(std::chrono::steady_clock::time_point deadline) {
  if (!loop_) return true;
  loop_->Stop();
  std::unique_lock<std::mutex> lock(mutex_);
  return finishedChanged_.wait_until(lock, deadline, [&] { return finished_; });
}

}  // namespace qiro::service::httpserv
