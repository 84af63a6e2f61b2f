// One listener of the command server: a cpp-httplib server (TLS or plain)
// bound on the loop thread and served by a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/ssl.h>

namespace httplib {
class Server;
}

namespace qiro::service::httpserv {

class CommandWindow;

// Connection threads per listener: a few, so that a flood of requests cannot
// pile up threads that all wait for the one loop thread.
inline constexpr size_t kConnectionThreads = 4;
// Requests per kept-alive HTTPS connection (plain HTTP keeps the library's 5).
inline constexpr size_t kHttpsKeepAliveRequests = 1024;

// At least TLS 1.2 on a server context. False when OpenSSL refuses.
bool RequireModernTls(SSL_CTX* context);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  enum class Protocol { Http, Https };

  // A plain listener.
  static std::shared_ptr<Listener> CreateHttp(std::shared_ptr<CommandWindow> window);
  // A TLS listener with a PEM certificate chain and PEM key; null when
  // either cannot be used.
  static std::shared_ptr<Listener> CreateHttps(std::shared_ptr<CommandWindow> window,
                                               const std::string& certFile,
                                               const std::string& keyFile);
  ~Listener();

  Protocol protocol() const { return protocol_; }
  const char16_t* ProtocolName() const { return protocol_ == Protocol::Https ? u"HTTPS" : u"HTTP"; }
  int port() const { return port_; }
  httplib::Server& server() { return *server_; }

  // Binds `address`:`port` on the calling thread (port 0: one the system
  // picks). The port actually bound, or -1.
  int Bind(const std::string& address, int port);
  // Serves the bound socket on a thread of its own.
  void Start();
  // Closes the listening socket once the thread serves it.
  void RequestStop();
  // Stops serving and waits until the thread has ended (its connection
  // threads first), at most until `deadline`. False when the deadline came
  // first: the thread then keeps what it needs alive and ends on its own.
  bool StopAndWait(std::chrono::steady_clock::time_point deadline);

 private:
  Listener(Protocol protocol, std::unique_ptr<httplib::Server> server,
           std::shared_ptr<CommandWindow> window);
  void Serve();

  const Protocol protocol_;
  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<CommandWindow> window_;
  int port_ = -1;
  bool started_ = false;

  std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

}  // namespace qiro::service::httpserv
