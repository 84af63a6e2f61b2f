// One listener of the command server: a socket bound on the loop thread,
// served by a connection loop of its own; cpp-httplib answers each request
// once the loop has read it whole within its bounds.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "service/httpserv/ConnectionLoop.h"
#include "service/httpserv/OpenFiles.h"

namespace qiro::service::httpserv {

class CommandWindow;
class CommandHttpServer;

// Answer threads per listener: a few, so that a flood of requests cannot pile
// up threads that all wait for the one loop thread.
inline constexpr size_t kConnectionThreads = 4;
// Requests per kept-alive HTTPS connection; plain HTTP keeps 5.
inline constexpr size_t kHttpsKeepAliveRequests = 1024;
inline constexpr size_t kHttpKeepAliveRequests = 5;

// TLS 1.2 suites that keep forward secrecy and authenticate what they
// encrypt: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305. TLS 1.3 keeps
// its own (all of them are so).
inline constexpr char kTls12Ciphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL";

// At least TLS 1.2 on a server context, and for TLS 1.2 only kTls12Ciphers.
// False when OpenSSL refuses.
bool RequireModernTls(SSL_CTX* context);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  enum class Protocol { Http, Https };

  // A plain listener. Connections count against `budget` (none: a budget of
  // its own from the open-file limit).
  static std::shared_ptr<Listener> CreateHttp(std::shared_ptr<CommandWindow> window,
                                              std::shared_ptr<ConnectionBudget> budget = nullptr);
  // A TLS listener with a PEM certificate chain and PEM key; null when
  // either cannot be used.
  static std::shared_ptr<Listener> CreateHttps(std::shared_ptr<CommandWindow> window, const std::string& certFile,
                                               const std::string& keyFile,
                                               std::shared_ptr<ConnectionBudget> budget = nullptr);
  ~Listener();

  Protocol protocol() const { return protocol_; }
  const char16_t* ProtocolName() const { return protocol_ == Protocol::Https ? u"HTTPS" : u"HTTP"; }
  int port() const { return port_; }
  // The TLS context (null for plain HTTP).
  SSL_CTX* tlsContext() const { return tls_.get(); }
  // Tests shorten the deadlines here before Start.
  ConnectionLoopOptions& options() { return options_; }

  // Binds `address`:`port` on the calling thread (port 0: one the system
  // picks). The port actually bound, or -1.
  int Bind(const std::string& address, int port);
  // Serves the bound socket on a thread of its own.
  void Start();
  // Asks the thread to stop; it closes the listening socket and every
  // connection.
  void RequestStop();
  // Stops serving and waits until the thread has ended (its answer threads
  // first), at most until `deadline`. False when the deadline came first:
  // the thread then keeps what it needs alive and ends on its own.
  bool StopAndWait(std::chrono::steady_clock::time_point deadline);

 private:
  struct TlsContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };

  Listener(Protocol protocol, std::unique_ptr<SSL_CTX, TlsContextFree> tls, std::shared_ptr<CommandWindow> window,
           std::shared_ptr<ConnectionBudget> budget);
  Answer AnswerRequest(std::string_view request, const PeerAddresses& peer, bool closeAfter);
  void Serve();

  const Protocol protocol_;
  std::unique_ptr<SSL_CTX, TlsContextFree> tls_;
  std::unique_ptr<CommandHttpServer> server_;
  std::shared_ptr<ConnectionBudget> budget_;
  ConnectionLoopOptions options_;
  std::unique_ptr<ConnectionLoop> loop_;
  int listenFd_ = -1;
  int port_ = -1;

  std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

}  // namespace qiro::service::httpserv
