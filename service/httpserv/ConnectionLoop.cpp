/*
 * Serves the connections of one listening socket from a single epoll thread and hands complete
 * requests to a pool of answer threads. A connection moves from an optional TLS handshake to
 * reading, is busy while its job is out, then writes, and either reads again or drains and closes.
 * While Run is going, only its thread touches connections; jobs and answers cross between threads
 * in two queues under mutex_, and the wake descriptor calls the loop back. The functions that
 * advance a connection may close and so destroy it, which is why their callers do not use it
 * afterwards.
 */
#include "service/httpserv/ConnectionLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qiro::service::httpserv {

using Clock = std::chrono::steady_clock;

namespace {

// The two tags mark descriptors that are not connections. A connection's tag is its descriptor
// number, which cannot come near the top of the 64-bit range.
constexpr uint64_t kListenTag = ~uint64_t(0);
constexpr uint64_t kWakeTag = ~uint64_t(0) - 1;
// Bounds one round of accepting, so a rush of new clients cannot hold up open connections; epoll
// reports the rest again.
constexpr int kAcceptsPerWake = 64;
constexpr auto kSweepPeriod = std::chrono::milliseconds(100);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// What a lingering close reads and drops at most.
constexpr size_t kLingerBytes = 1024 * 1024;

std::string IpText(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return text;
}

}  // namespace

struct ConnectionLoop::Connection {
  enum class State { Handshake, Reading, Busy, Writing, Draining };
  // Tells this connection from a later one that was given the same descriptor number.
  uint64_t id = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  State state = State::Reading;
  PeerAddresses peer;
  std::string in;   // received, not yet answered
  std::string out;  // the answer being written
  size_t outSent = 0;
  size_t answered = 0;
  size_t drained = 0;
  bool closeAfterWrite = false;
  bool requestStarted = false;  // bytes of the next request have arrived
  bool peerEnded = false;       // the client sends no more
  Clock::time_point since;      // accept or last answer: eviction order
  // What it limits depends on the state: handshake and first request, idle wait, writing or
  // lingering. It is ignored while Busy.
  Clock::time_point deadline;
  uint32_t events = 0;         // what epoll watches; 0: not registered
  bool tlsWantsWrite = false;  // the last TLS call waits for the socket to take data
};

// A request on its way to an answer thread. It holds copies, so answer threads never touch a
// Connection.
struct ConnectionLoop::Job {
  int fd;
  uint64_t id;
  std::string request;
  PeerAddresses peer;
  bool closeAfter;
  Clock::time_point queued;
};

struct ConnectionLoop::Done {
  int fd;
  uint64_t id;
  Answer answer;
};

ConnectionLoop::ConnectionLoop(int listenFd, SSL_CTX* tls, std::shared_ptr<ConnectionBudget> budget, Answerer answerer,
                               ConnectionLoopOptions options)
    : listenFd_(listenFd),
      tls_(tls),
      budget_(std::move(budget)),
      answerer_(std::move(answerer)),
      options_(std::move(options)) {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeTag;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  // Started after the wake descriptor exists, because the threads write to it.
  for (size_t i = 0; i < options_.answerThreads; ++i) answerThreads_.emplace_back([this] { AnswerThread(); });
}

ConnectionLoop::~ConnectionLoop() {
  Shutdown();
  close(wakeFd_);
  close(epollFd_);
}

// Takes effect once, whether Run or the destructor comes first. Queued jobs are dropped, but a job
// already being answered is waited for by the join, and connections are closed only when no answer
// thread is left.
void ConnectionLoop::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answerThreadsEnd_ = true;
    jobs_.clear();
  }
  jobReady_.notify_all();
  for (auto& t : answerThreads_) t.join();
  answerThreads_.clear();
  while (!connections_.empty()) Close(*connections_.begin()->second);
  WatchListener(false);
  close(listenFd_);
}

void ConnectionLoop::Stop() {
  // The flag is set before the wake, so the loop finds it set when it comes out of epoll_wait.
  stopping_ = true;
  Wake();
}

// The eventfd only counts, so several wakes can merge into one event; TakeAnswers therefore takes
// every finished answer at once.
void ConnectionLoop::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void ConnectionLoop::Run() {
  WatchListener(true);
  auto nextSweep = Clock::now() + kSweepPeriod;
  epoll_event events[128];
  while (!stopping_) {
    // The wait ends after 100 ms even without an event, so that deadlines are checked on a quiet
    // server too.
    int n = epoll_wait(epollFd_, events, 128, int(kSweepPeriod.count()));
    for (int i = 0; i < n && !stopping_; ++i) {
      // The tag is looked up rather than being a pointer, because an earlier event of the same
      // batch may have closed the connection, for instance by eviction in AcceptAll.
      uint64_t tag = events[i].data.u64;
      if (tag == kListenTag) {
        AcceptAll();
      } else if (tag == kWakeTag) {
        uint64_t count;
        // Reading resets the counter; left unread, the event would be reported again at once.
        [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
        TakeAnswers();
      } else if (auto it = connections_.find(int(tag)); it != connections_.end()) {
        Advance(*it->second);
      }
    }
    auto now = Clock::now();
    if (now >= nextSweep) {
      Sweep(now);
      nextSweep = now + kSweepPeriod;
    }
  }
  // The port is free again once Run returns.
  Shutdown();
}

// ---- accepting -----------------------------------------------------------------

void ConnectionLoop::WatchListener(bool on) {
  // Keeps adding and removing paired, so a repeated call does nothing.
  if (on == listening_) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  epoll_ctl(epollFd_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listenFd_, &ev);
  listening_ = on;
}

void ConnectionLoop::AcceptAll() {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern a signal or one lost connection, not the listener, so the next one is tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The pending connection stays queued; without a pause the loop
        // would spin on it.
        if (!EvictOldestIdle()) {
          WatchListener(false);
          resumeAccepting_ = Clock::now() + kAcceptPause;
        }
      }
      // Also the normal end, when no connection is waiting. After an eviction the listener is
      // still watched, so epoll reports the pending connection again and it can use the freed
      // descriptor.
      return;
    }
    // Descriptors the OPC clients and the databases need are not taken,
    // nor more connections than the budget holds: the oldest idle one
    // makes room, or the new one is refused.
    if (budget_->IntoReserve(fd)) {
      close(fd);
      EvictOldestIdle();
      continue;
    }
    // Eviction gives a slot back through Close, and the second TryTake claims it. That can still
    // fail, since the budget may be shared with another listener. Once taken, the slot goes with
    // the connection until Close.
    if (!budget_->TryTake() && !(EvictOldestIdle() && budget_->TryTake())) {
      close(fd);
      continue;
    }
    PeerAddresses peer;
    peer.remoteIp = IpText(addr);
    peer.remotePort = ntohs(addr.sin_port);
    sockaddr_in local{};
    len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
      peer.localIp = IpText(local);
      peer.localPort = ntohs(local.sin_port);
    }
    Open(fd, std::move(peer));
  }
}

void ConnectionLoop::Open(int fd, PeerAddresses peer) {
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto c = std::make_unique<Connection>();
  c->id = nextId_++;
  c->fd = fd;
  c->peer = std::move(peer);
  c->since = Clock::now();
  // Counted from the accept, so the TLS handshake and the first request share this time.
  c->deadline = c->since + options_.timeouts.head;
  if (tls_) {
    c->ssl = SSL_new(tls_);
    if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
      // The connection is not in connections_ yet, so its descriptor and budget slot are given
      // back by hand instead of through Close.
      ERR_clear_error();
      if (c->ssl) SSL_free(c->ssl);
      close(fd);
      budget_->Give();
      return;
    }
    SSL_set_accept_state(c->ssl);
    c->state = Connection::State::Handshake;
  }
  Connection& ref = *c;
  connections_[fd] = std::move(c);
  // Tried at once, as data may have arrived already; if it would block, this is also what
  // registers the socket with epoll.
  Advance(ref);
}

// Idle here means neither Busy nor Writing, so a connection in its handshake, halfway through a
// request or draining can be closed too. Age counts from the accept or the last answer, so
// trickling bytes does not make a connection younger.
bool ConnectionLoop::EvictOldestIdle() {
  Connection* oldest = nullptr;
  for (auto& [fd, c] : connections_) {
    if (c->state == Connection::State::Busy || c->state == Connection::State::Writing) continue;
    if (!oldest || c->since < oldest->since) oldest = c.get();
  }
  if (!oldest) return false;
  Close(*oldest);
  return true;
}

// ---- one connection ------------------------------------------------------------

void ConnectionLoop::Advance(Connection& c) {
  switch (c.state) {
    case Connection::State::Handshake: return Handshake(c);
    case Connection::State::Reading: return Read(c);
    case Connection::State::Writing: return Write(c);
    case Connection::State::Draining: return Drain(c);
    case Connection::State::Busy: return;
  }
}

void ConnectionLoop::Handshake(Connection& c) {
  int rc = SSL_do_handshake(c.ssl);
  if (rc == 1) {
    c.state = Connection::State::Reading;
    return Read(c);
  }
  int error = SSL_get_error(c.ssl, rc);
  // OpenSSL's error queue belongs to the thread, not the connection; an entry left there could
  // mislead SSL_get_error for the next connection.
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_READ) return Watch(c, EPOLLIN);
  if (error == SSL_ERROR_WANT_WRITE) return Watch(c, EPOLLOUT);
  Close(c);
}

void ConnectionLoop::Read(Connection& c) {
  // The buffer holds at most one whole request: framing decides before that.
  const size_t cap = options_.limits.maxHeadBytes + options_.limits.maxBodyBytes;
  char buffer[4096];
  while (!c.peerEnded && c.in.size() < cap) {
    size_t got = 0;
    Io io = Receive(c, buffer, std::min(sizeof buffer, cap - c.in.size()), got);
    if (io == Io::Failed) return Close(c);
    if (io == Io::Ended) {
      // Not closed yet: the bytes received before the end may still hold whole requests, which get
      // their answers.
      c.peerEnded = true;
      break;
    }
    if (io == Io::WouldBlock) break;
    if (!c.requestStarted) {
      c.requestStarted = true;
      // A fresh connection keeps the deadline of its accept.
      if (c.answered > 0) c.deadline = Clock::now() + options_.timeouts.head;
    }
    c.in.append(buffer, got);
  }
  TakeRequest(c);
}

void ConnectionLoop::TakeRequest(Connection& c) {
  RequestFrame frame = FrameRequest(c.in, options_.limits);
  if (frame.kind == RequestFrame::Kind::Rejected) return Refuse(c, frame.status);
  if (frame.kind == RequestFrame::Kind::Incomplete) {
    // A client that stopped sending gets the answers it asked for, no more.
    if (c.peerEnded) return Close(c);
    // A TLS read can be held up by data it must first send, so the direction to watch follows the
    // last TLS call.
    return Watch(c, c.tlsWantsWrite ? EPOLLOUT : EPOLLIN);
  }
  // The fifth field announces the last answer: with a limit of 3 and 2 already answered, 2 + 1 >=
  // 3 makes the third request close the connection.
  Job job{c.fd,
          c.id,
          c.in.substr(0, frame.length),
          c.peer,
          stopping_ || c.answered + 1 >= options_.maxRequestsPerConnection,
          Clock::now()};
  // Requests sent ahead stay in the buffer until this one is answered, which keeps the answers in
  // request order.
  c.in.erase(0, frame.length);
  c.state = Connection::State::Busy;
  // A busy connection is not watched: epoll would report a hang-up on it
  // over and over.
  Watch(c, 0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  jobReady_.notify_one();
}

void ConnectionLoop::Refuse(Connection& c, int status) {
  // After a refusal the start of the next request is not known, so the buffered bytes are dropped
  // and the connection closes after the answer.
  c.in.clear();
  c.out = std::string(ClosingAnswer(status));
  c.outSent = 0;
  c.closeAfterWrite = true;
  c.state = Connection::State::Writing;
  c.deadline = Clock::now() + options_.timeouts.write;
  Write(c);
}

void ConnectionLoop::Write(Connection& c) {
  while (c.outSent < c.out.size()) {
    size_t sent = 0;
    // OpenSSL wants a blocked SSL_write repeated with the same data. outSent moves only on success
    // and out stays unchanged, so the retry starts at the same bytes.
    Io io = Send(c, c.out.data() + c.outSent, c.out.size() - c.outSent, sent);
    if (io != Io::Done && io != Io::WouldBlock) return Close(c);
    if (io == Io::WouldBlock) return Watch(c, c.tlsWantsWrite || !c.ssl ? EPOLLOUT : EPOLLIN);
    c.outSent += sent;
  }
  c.out.clear();
  c.outSent = 0;
  if (c.closeAfterWrite) return StartClosing(c);
  ++c.answered;
  c.since = Clock::now();
  c.state = Connection::State::Reading;
  // Bytes left in the buffer count as a request already begun: it gets the head timeout, and a 408
  // if it is not completed in time.
  c.requestStarted = !c.in.empty();
  c.deadline = c.since + (c.requestStarted ? options_.timeouts.head : options_.timeouts.keepAliveIdle);
  // Requests sent ahead may be buffered already.
  Read(c);
}

// Closing a socket with unread input can make TCP reset the connection and cost the client the
// answer. So only the sending side is shut, and what still arrives is read and dropped for a
// limited time.
void ConnectionLoop::StartClosing(Connection& c) {
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    ERR_clear_error();
  }
  shutdown(c.fd, SHUT_WR);
  c.state = Connection::State::Draining;
  c.deadline = Clock::now() + options_.timeouts.linger;
  Drain(c);
}

void ConnectionLoop::Drain(Connection& c) {
  char buffer[4096];
  for (;;) {
    // Read straight from the socket even under TLS, since the bytes are dropped and need no
    // decrypting.
    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.drained += size_t(n);
      // The count runs over all visits: 256 full buffers of 4096 bytes reach the limit and end in
      // Close.
      if (c.drained < kLingerBytes) continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return Watch(c, EPOLLIN);
    } else if (n < 0 && errno == EINTR) {
      continue;
    }
    return Close(c);
  }
}

// Closing the descriptor also takes it out of epoll. The erase comes last because it destroys c.
void ConnectionLoop::Close(Connection& c) {
  if (c.ssl) SSL_free(c.ssl);
  close(c.fd);
  budget_->Give();
  connections_.erase(c.fd);
}

void ConnectionLoop::Watch(Connection& c, uint32_t events) {
  if (events == c.events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = uint64_t(c.fd);
  // c.events mirrors what epoll holds and so picks the operation: 0 to EPOLLIN adds, EPOLLIN to
  // EPOLLOUT modifies, and a change to 0 deletes.
  int op = events == 0 ? EPOLL_CTL_DEL : c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  epoll_ctl(epollFd_, op, c.fd, &ev);
  c.events = events;
}

void ConnectionLoop::Sweep(Clock::time_point now) {
  // Ends the pause AcceptAll began when descriptors or memory ran out.
  if (!listening_ && !stopping_ && now >= resumeAccepting_) WatchListener(true);
  // Collected first, because Refuse and Close can erase from the map being walked.
  std::vector<Connection*> late;
  for (auto& [fd, c] : connections_)
    if (c->state != Connection::State::Busy && now >= c->deadline) late.push_back(c.get());
  for (Connection* c : late) {
    // A request that began and did not end in time is told so; an idle
    // connection is just closed.
    if (c->state == Connection::State::Reading && c->requestStarted)
      Refuse(*c, 408);
    else
      Close(*c);
  }
}

// ---- socket and TLS ------------------------------------------------------------

ConnectionLoop::Io ConnectionLoop::Receive(Connection& c, char* data, size_t size, size_t& got) {
  if (!c.ssl) {
    for (;;) {
      ssize_t n = recv(c.fd, data, size, 0);
      if (n > 0) {
        got = size_t(n);
        return Io::Done;
      }
      if (n == 0) return Io::Ended;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
      return Io::Failed;
    }
  }
  int n = SSL_read(c.ssl, data, int(size));
  if (n > 0) {
    got = size_t(n);
    c.tlsWantsWrite = false;
    return Io::Done;
  }
  int error = SSL_get_error(c.ssl, n);
  ERR_clear_error();
  c.tlsWantsWrite = error == SSL_ERROR_WANT_WRITE;
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Io::WouldBlock;
  // Only a TLS close notice counts as an orderly end; a connection cut off without one is Failed,
  // and Read closes it at once.
  return error == SSL_ERROR_ZERO_RETURN ? Io::Ended : Io::Failed;
}

ConnectionLoop::Io ConnectionLoop::Send(Connection& c, const char* data, size_t size, size_t& sent) {
  if (!c.ssl) {
    for (;;) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the process.
      ssize_t n = send(c.fd, data, size, MSG_NOSIGNAL);
      if (n >= 0) {
        sent = size_t(n);
        return Io::Done;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
      return Io::Failed;
    }
  }
  int n = SSL_write(c.ssl, data, int(size));
  if (n > 0) {
    sent = size_t(n);
    c.tlsWantsWrite = false;
    return Io::Done;
  }
  int error = SSL_get_error(c.ssl, n);
  ERR_clear_error();
  c.tlsWantsWrite = error != SSL_ERROR_WANT_READ;
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Io::WouldBlock;
  return Io::Failed;
}

// ---- answer threads ------------------------------------------------------------

void ConnectionLoop::AnswerThread() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobReady_.wait(lock, [&] { return answerThreadsEnd_ || !jobs_.empty(); });
      // Checked before the queue, so shutdown does not wait for jobs nobody has started.
      if (answerThreadsEnd_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Answer answer;
    // A job that waited too long is turned down without running the answerer, which lets a backlog
    // clear quickly.
    if (Clock::now() - job.queued > options_.timeouts.queue) {
      answer = {std::string(ClosingAnswer(503)), true};
    } else {
      // Runs without the lock, so several threads can answer at the same time.
      answer = answerer_(job.request, job.peer, job.closeAfter);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back({job.fd, job.id, std::move(answer)});
    }
    // Comes after the push, so the woken loop finds the answer in done_.
    Wake();
  }
}

void ConnectionLoop::TakeAnswers() {
  std::vector<Done> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(done_);
  }
  for (auto& d : done) {
    auto it = connections_.find(d.fd);
    // If descriptor 9 now belongs to a newer client, the ids differ and the old answer is dropped
    // instead of going to the wrong one.
    if (it == connections_.end() || it->second->id != d.id) continue;
    Connection& c = *it->second;
    // An answer without bytes means closing the connection with no reply.
    if (d.answer.bytes.empty()) {
      Close(c);
      continue;
    }
    c.out = std::move(d.answer.bytes);
    c.outSent = 0;
    c.closeAfterWrite = d.answer.close;
    c.state = Connection::State::Writing;
    c.deadline = Clock::now() + options_.timeouts.write;
    Write(c);
  }
}

}  // namespace qiro::service::httpserv
