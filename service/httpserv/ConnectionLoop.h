// The connections of one listener. A single thread waits on all of them
// (epoll): it accepts within the connection budget, does the TLS handshake,
// reads each request within its bounds and deadline, and writes the answers.
// Complete requests go to a few answer threads through a queue, so a slow or
// silent client holds no thread and many connections need only a few.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/httpserv/OpenFiles.h"
#include "service/httpserv/RequestFrame.h"

namespace qiro::service::httpserv {

struct ConnectionTimeouts {
  // From the accept (on a kept-alive connection: from the first byte of the
  // next request) to the request's end.
  std::chrono::milliseconds head{5000};
  // A kept-alive connection that sends nothing for this long is closed.
  std::chrono::milliseconds keepAliveIdle{2000};
  // For an answer to leave; then the connection is dropped.
  std::chrono::milliseconds write{5000};
  // A request that waits this long for an answer thread is answered 503.
  std::chrono::milliseconds queue{5000};
  // After a closing answer, what the client still sends is read and dropped
  // for this long, so that the answer is not lost to a reset.
  std::chrono::milliseconds linger{1000};
};

struct PeerAddresses {
  std::string remoteIp;
  int remotePort = 0;
  std::string localIp;
  int localPort = 0;
};

struct Answer {
  std::string bytes;  // the whole response; empty: close without one
  bool close = false;
};

struct ConnectionLoopOptions {
  size_t answerThreads = 4;
  size_t maxRequestsPerConnection = 5;
  RequestLimits limits;
  ConnectionTimeouts timeouts;
};

class ConnectionLoop {
 public:
  // Answers one complete request; `closeAfter` when it is the last of its
  // connection. Runs on an answer thread.
  using Answerer = std::function<Answer(std::string_view request, const PeerAddresses& peer, bool closeAfter)>;

  // Takes the listening socket (non-blocking); `tls` (not owned) makes every
  // connection a TLS one.
  ConnectionLoop(int listenFd, SSL_CTX* tls, std::shared_ptr<ConnectionBudget> budget, Answerer answerer,
                 ConnectionLoopOptions options);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Serves until Stop; then closes the listening socket and every connection
  // and waits for the answer threads.
  void Run();
  // Any thread, also before Run.
  void Stop();

 private:
  struct Connection;
  struct Job;
  struct Done;
  enum class Io { Done, WouldBlock, Ended, Failed };

  void AcceptAll();
  void Open(int fd, PeerAddresses peer);
  bool EvictOldestIdle();
  void Advance(Connection& c);
  void Handshake(Connection& c);
  void Read(Connection& c);
  void TakeRequest(Connection& c);
  void Refuse(Connection& c, int status);
  void Write(Connection& c);
  void Drain(Connection& c);
  void StartClosing(Connection& c);
  void Close(Connection& c);
  void Shutdown();
  void Watch(Connection& c, uint32_t events);
  void WatchListener(bool on);
  void Sweep(std::chrono::steady_clock::time_point now);
  void TakeAnswers();
  Io Receive(Connection& c, char* data, size_t size, size_t& got);
  Io Send(Connection& c, const char* data, size_t size, size_t& sent);

  void AnswerThread();
  void Wake();

  const int listenFd_;
  SSL_CTX* const tls_;
  const std::shared_ptr<ConnectionBudget> budget_;
  const Answerer answerer_;
  const ConnectionLoopOptions options_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};

  // Loop thread only.
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  uint64_t nextId_ = 1;
  bool listening_ = false;
  bool shutDown_ = false;
  std::chrono::steady_clock::time_point resumeAccepting_{};

  // Shared with the answer threads.
  std::mutex mutex_;
  std::condition_variable jobReady_;
  std::deque<Job> jobs_;
  std::vector<Done> done_;
  bool answerThreadsEnd_ = false;
  std::vector<std::thread> answerThreads_;
};

}  // namespace qiro::service::httpserv
