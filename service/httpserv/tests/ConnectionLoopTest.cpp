// The connection loop on real sockets with a plain answerer: framing,
// deadlines, the connection budget and the answer queue.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "service/httpserv/ConnectionLoop.h"
#include "service/httpserv/tests/RawClient.h"

namespace qiro::service::httpserv::testing {
namespace {

using namespace std::chrono_literals;

// A complete request: the blank line at the end is what lets the loop answer it. Tests for
// unfinished requests leave that line out.
const std::string kGet = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";

// "HTTP/1.1 200 OK" with the request line as body.
Answer EchoRequestLine(std::string_view request, bool closeAfter) {
  // For kGet the body is "GET /a HTTP/1.1", 15 bytes. Tests can therefore tell from an answer
  // which request it belongs to.
  std::string line(request.substr(0, request.find('\r')));
  return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(line.size()) + "\r\n\r\n" + line, closeAfter};
}

// Adds no blank line, so the head stays open. 200 lines come to just 1200 bytes, which tests the
// bound on the number of lines and not the one on size.
std::string ManyHeaders(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "A: b\r\n";
  return lines;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Loop : public ::testing::Test {
 protected:
  // The deadlines are long so that they play no part unless a test shortens them. Options and
  // answerer must be changed before StartLoop, which hands them to the loop.
  Loop() {
    options_.answerThreads = 2;
    options_.maxRequestsPerConnection = 100;
    options_.timeouts.head = 10s;
    options_.timeouts.keepAliveIdle = 10s;
    answer_ = [](std::string_view request, bool closeAfter) { return EchoRequestLine(request, closeAfter); };
  }
  // Also needed when a test fails half-way: destroying a running thread object would terminate the
  // program.
  ~Loop() override { StopLoop(); }

  // The default budget has no reserve and room for 1000 connections, so it limits nothing. Tests
  // about the cap or the reserve pass their own.
  void StartLoop(std::shared_ptr<ConnectionBudget> budget = nullptr) {
    if (!budget) budget = std::make_shared<ConnectionBudget>(1 << 20, 0, 1000);
    budget_ = budget;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, SOMAXCONN), 0);
    // The socket was bound to port 0, so the system chose the port and this is the way to learn
    // it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    loop_ = std::make_unique<ConnectionLoop>(
        fd, nullptr, budget,
        [this](std::string_view request, const PeerAddresses&, bool closeAfter) {
          return answer_(request, closeAfter);
        },
        options_);
    thread_ = std::thread([this] { loop_->Run(); });
  }
  // Connections the loop still holds, once it has closed what it is closing.
  size_t OpenAfterClosing() {
    // Closing goes on after the client has seen the end, so the count is polled, for 100 times 20
    // ms or about two seconds at most.
    for (int i = 0; i < 100 && budget_->open() > 0; ++i) std::this_thread::sleep_for(20ms);
    return budget_->open();
  }
  void StopLoop() {
    if (!loop_) return;
    // The loop object may go just after Run() has returned, hence stop, join, then reset. Calling
    // this again does nothing, and budget_ stays readable for checks afterwards.
    loop_->Stop();
    thread_.join();
    loop_.reset();
  }

  ConnectionLoopOptions options_;
  std::function<Answer(std::string_view, bool)> answer_;
  std::shared_ptr<ConnectionBudget> budget_;
  std::unique_ptr<ConnectionLoop> loop_;
  std::thread thread_;
  int port_ = 0;
};

// The fourth request breaks off in its first line. The three whole ones must still be answered in
// order after the client has closed its sending side, and then the connection ends.
TEST_F(Loop, RequestsSentAheadAreAnsweredInOrderEvenAfterTheClientStopsSending) {
  StartLoop();
  RawClient client(port_);
  ASSERT_TRUE(client.Send(kGet + "GET /b HTTP/1.1\r\n\r\nGET /c HTTP/1.1\r\n\r\nGET /d HT"));
  client.EndSending();
  std::string answers = client.ReadUntilClosed(10s);
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(Count(answers, "HTTP/1.1 200 OK"), 3u) << answers;
  EXPECT_LT(answers.find("GET /a"), answers.find("GET /b"));
  EXPECT_LT(answers.find("GET /b"), answers.find("GET /c"));
}

// The first three heads never reach their blank line, so the refusal has to come while the head is
// still being read. Each case uses a new connection, as a refusal closes the old one.
TEST_F(Loop, RequestsBeyondTheBoundsAreRefusedAndClosed) {
  StartLoop();
  struct Case {
    std::string bytes;
    const char* status;
  } cases[] = {
      {"GET / HTTP/1.1\r\n" + std::string(3'000'000, 'h'), "HTTP/1.1 431 "},
      {"GET / HTTP/1.1\r\n" + ManyHeaders(200), "HTTP/1.1 431 "},
      {"GET /" + std::string(10000, 'x'), "HTTP/1.1 414 "},
      {"POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 "},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    client.Send(c.bytes);
    std::string answer = client.ReadUntilClosed(10s);
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer.substr(0, 60);
    EXPECT_TRUE(client.closedByServer()) << c.status;
  }
  EXPECT_EQ(OpenAfterClosing(), 0u);
}

// Three clients, three outcomes: a request that was begun gets 408, a connection that never sent
// anything is closed without a word, and one that was answered is closed once it has been idle too
// long.
TEST_F(Loop, UnfinishedRequestGets408AtItsDeadlineAndSilentConnectionIsClosed) {
  options_.timeouts.head = 300ms;
  options_.timeouts.keepAliveIdle = 300ms;
  StartLoop();
  RawClient partial(port_), silent(port_), keptAlive(port_);
  partial.Send("GET /a HTTP/1.1\r\nHost:");
  keptAlive.Send(kGet);
  EXPECT_EQ(partial.ReadUntilClosed(10s).rfind("HTTP/1.1 408 ", 0), 0u);
  EXPECT_TRUE(partial.closedByServer());
  EXPECT_EQ(silent.ReadUntilClosed(10s), "");
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_EQ(keptAlive.ReadUntilClosed(10s).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_TRUE(keptAlive.closedByServer());
}

// Fifty unfinished requests face a single answer thread. The complete one gets through because a
// thread is taken up just for requests that have fully arrived.
TEST_F(Loop, SlowClientsHoldNoAnswerThread) {
  options_.answerThreads = 1;
  StartLoop();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->Send("GET /slow HTTP/1.1\r\nX-Slow: 1\r\n");
  }
  RawClient client(port_);
  client.Send(kGet);
  // A bound against "never", not a speed figure.
  std::string answer = client.ReadUntil("GET /a", 5s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
}

// With a cap of three, the fourth client pushes out the one that connected first. That one has
// sent part of a request and still gets no answer, just the close.
TEST_F(Loop, AtTheCapTheOldestIdleConnectionMakesRoom) {
  StartLoop(std::make_shared<ConnectionBudget>(1 << 20, 0, 3));
  RawClient oldest(port_);
  oldest.Send("GET /partial");
  // The pause makes sure the server has taken this connection before the others, so that it really
  // is the oldest.
  std::this_thread::sleep_for(50ms);
  RawClient second(port_), third(port_);
  std::this_thread::sleep_for(50ms);
  RawClient fresh(port_);
  fresh.Send(kGet);
  EXPECT_EQ(fresh.ReadUntil("GET /a", 5s).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(oldest.ReadUntilClosed(5s), "");
  EXPECT_TRUE(oldest.closedByServer());
  EXPECT_LE(budget_->open(), 3u);
}

TEST_F(Loop, ConnectionsThatWouldTakeTheReserveAreRefused) {
  // Every descriptor from the next free one on is reserve.
  int probe = dup(0);
  close(probe);
  StartLoop(std::make_shared<ConnectionBudget>(size_t(probe) + 1000, 1000, 1000));
  RawClient client(port_);
  client.Send(kGet);
  EXPECT_EQ(client.ReadUntilClosed(5s), "");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(OpenAfterClosing(), 0u);
}

// The first request holds the only answer thread for 600 ms, while the second may wait just 200
// ms. The call count of 1 proves that the expired request was never passed to the answerer.
TEST_F(Loop, RequestThatWaitedTooLongForAnAnswerThreadGets503) {
  options_.answerThreads = 1;
  options_.timeouts.queue = 200ms;
  std::atomic<int> calls{0};
  answer_ = [&](std::string_view request, bool closeAfter) {
    if (calls++ == 0) std::this_thread::sleep_for(600ms);
    return EchoRequestLine(request, closeAfter);
  };
  StartLoop();
  RawClient first(port_);
  first.Send(kGet);
  // Makes sure the first request has the thread before the second one is queued.
  std::this_thread::sleep_for(50ms);
  RawClient second(port_);
  second.Send(kGet);
  EXPECT_EQ(first.ReadUntil("GET /a", 5s).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(second.ReadUntilClosed(5s).rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_EQ(calls.load(), 1);
}

// Three requests are sent at once but the limit is two, so the third is dropped with the close.
TEST_F(Loop, KeepAliveEndsAfterTheLastAllowedRequest) {
  options_.maxRequestsPerConnection = 2;
  StartLoop();
  RawClient client(port_);
  client.Send(kGet + kGet + kGet);
  std::string answers = client.ReadUntilClosed(5s);
  EXPECT_EQ(Count(answers, "HTTP/1.1 200 OK"), 2u);
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(Loop, StopClosesEveryConnectionAndFreesThePort) {
  StartLoop();
  RawClient idle(port_), partial(port_);
  partial.Send("GET /");
  std::this_thread::sleep_for(50ms);
  StopLoop();
  EXPECT_EQ(idle.ReadUntilClosed(5s), "");
  EXPECT_TRUE(idle.closedByServer());
  // The client may have noticed the close already. If not, it reads until the end and is asked
  // again.
  EXPECT_TRUE(partial.closedByServer() || (partial.ReadUntilClosed(5s), partial.closedByServer()));
  RawClient refused(port_);
  EXPECT_FALSE(refused.connected());
  EXPECT_EQ(budget_->open(), 0u);
}

TEST(ConnectionBudget, ReserveAndCapFromTheOpenFileLimit) {
  // Of 256 descriptors the upper 128 are reserve, so 128 is the first number inside it and 127 the
  // last outside.
  ConnectionBudget small(256);
  EXPECT_EQ(small.reserve(), 128u);
  EXPECT_EQ(small.cap(), 64u);
  EXPECT_TRUE(small.IntoReserve(128));
  EXPECT_FALSE(small.IntoReserve(127));
  EXPECT_EQ(ConnectionBudget(20000).cap(), 1024u);
  EXPECT_EQ(ConnectionBudget(64).reserve(), 32u);
  ConnectionBudget two(1 << 20, 0, 2);
  EXPECT_TRUE(two.TryTake());
  EXPECT_TRUE(two.TryTake());
  EXPECT_FALSE(two.TryTake());
  // Giving back one place allows exactly one more connection.
  two.Give();
  EXPECT_TRUE(two.TryTake());
}

TEST(OpenFileLimit, RaisedToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max < 64) GTEST_SKIP() << "no finite hard limit";
  rlimit lowered = limit;
  // Lowers just the soft limit, so that raising it has a visible effect and can be done without
  // special rights.
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(OpenFileLimit(), 64u);
  EXPECT_EQ(RaiseOpenFileLimit(), size_t(limit.rlim_max));
  EXPECT_EQ(OpenFileLimit(), size_t(limit.rlim_max));
  // The limit belongs to the whole process, so it is put back for the tests that follow.
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace qiro::service::httpserv::testing
