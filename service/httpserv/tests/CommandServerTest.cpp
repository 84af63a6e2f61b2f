// The command server on real sockets: replies over HTTP and HTTPS, the
// settings, and the hand-over to the loop thread.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/win32/TestSupport.h"
#include "service/httpserv/CommandTable.h"
#include "service/httpserv/CommandWindow.h"
#include "service/httpserv/Listener.h"
#include "service/httpserv/tests/RawClient.h"
#include "service/httpserv/tests/ServerFixture.h"

namespace qiro::service::httpserv::testing {
namespace {

using namespace std::chrono_literals;

// The tests compare this text byte for byte, so member order (by name), the missing spaces and the
// splice of kVersion at the end all matter. A listing reply has "commands" and an empty "error".
const std::string kHelpReply =
    std::string(R"({"commands":["/HELP"],"error":"","retval":0,"version":")") + kVersion + "\"}";
// An unknown command has no "commands" member. The failure shows only in "retval", which is -2,
// and in the text.
const std::string kUnknownReply =
    std::string(R"({"error":"Unknown command. Use command /HELP to get the commands list",)") +
    R"("retval":-2,"version":")" + kVersion + "\"}";

// ---- reply table, over both protocols ---------------------------------------

class Replies : public ServerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Both listeners must be up before a test body runs. The fatal check on the port count makes a
  // listener that failed to bind show up here and not as a puzzling connection error later.
  void SetUp() override {
    settings_ = BothListeners();
    StartServer(settings_);
    ASSERT_EQ(server_->Ports().size(), 2u);
  }
  // The test parameter picks the protocol: false gives HTTP, true HTTPS. The common base type lets
  // one test body serve both. Each call builds a new client, so a test that calls it again does
  // not depend on the state of an earlier connection.
  std::unique_ptr<httplib::ClientImpl> Client() {
    if (GetParam()) return HttpsClient(settings_.SSLPort);
    return HttpClient(settings_.HttpPort);
  }
  ServiceSettings settings_;
};

// The four spellings must give the same bytes: letter case and everything from the question mark
// on play no part in finding the command.
TEST_P(Replies, HelpInAnyCaseAndWithAQuery) {
  auto client = Client();
  for (const char* path : {"/help", "/Help", "/HELP", "/help?x=1"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << path;
    EXPECT_EQ(res->body, kHelpReply) << path;
  }
}

// The whole path has to match, so "/help/more" is not taken for "/help". "/%48ELP2" is unknown
// whether or not %48 is decoded to H. The HTTP status stays 200, since an unknown command is
// reported inside the JSON and not by the status.
TEST_P(Replies, OtherPathsAreUnknownCommands) {
  auto client = Client();
  for (const char* path : {"/status", "/", "/help/more", "/%48ELP2"}) {
    auto res = client->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, kUnknownReply) << path;
  }
}

// HEAD is served as GET without the body. POST and PUT are known methods with nothing to answer
// them, hence 404, while a method name that HTTP does not know gets 400.
TEST_P(Replies, MethodsOtherThanGet) {
  auto client = Client();
  auto head = client->Head("/HELP");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());

  auto post = client->Post("/HELP", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
  auto put = client->Put("/HELP", "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 404);

  // The client has no call for an invented method, so the request is put together by hand and sent
  // as it is.
  httplib::Request foo;
  foo.method = "FOO";
  foo.path = "/HELP";
  auto unknown = client->send(foo);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
}

// Unpacks one complete gzip stream in a single call. The output buffer is fixed at 4096 bytes, so
// a longer reply would miss Z_STREAM_END and fail the test instead of being cut unnoticed.
std::string Gunzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits (16 + 15 = 31) tells zlib to expect a gzip header and trailer,
  // not the zlib format.
  EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  std::string out(4096, '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  int rc = inflate(&zs, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  // Drops the unused tail of the buffer. Without this the zero bytes after the text would break
  // the comparison with the expected reply.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

TEST_P(Replies, GzipWhenTheClientAcceptsIt) {
  auto client = Client();
  // Keeps the client from unpacking the body itself. Otherwise the test would see plain JSON and
  // could not tell whether the server had compressed it.
  client->set_decompress(false);
  auto res = client->Get("/help", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
  EXPECT_NE(res->body, kHelpReply);
  EXPECT_EQ(Gunzip(res->body), kHelpReply);
}

// Too many header lines give 431 and too large a body gives 413, both as real answers and not as a
// dropped connection. The second and third requests each use a new client, so they do not rely on
// the refused connection staying open, and the last one shows that service goes on.
TEST_P(Replies, RequestsBeyondTheBoundsAreRefused) {
  auto client = Client();
  httplib::Headers many;
  for (int i = 0; i < 200; ++i) many.emplace("X-" + std::to_string(i), "v");
  auto res = client->Get("/help", many);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 431);
  auto big = Client()->Post("/help", std::string(100000, 'b'), "text/plain");
  ASSERT_TRUE(big) << httplib::to_string(big.error());
  EXPECT_EQ(big->status, 413);
  auto next = Client()->Get("/help");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, kHelpReply);
}

// Answers are always whole: a client naming thousands of ranges in one small
// request would otherwise get a part, with its own head, for each of them.
TEST_P(Replies, RangesAreIgnored) {
  // Builds 2000 one-byte ranges: "0-0", "1-1" and so on up to "89-89", then from "0-0" again,
  // because i % 90 wraps.
  std::string manyRanges = "bytes=0-0";
  for (int i = 1; i < 2000; ++i) manyRanges += "," + std::to_string(i % 90) + "-" + std::to_string(i % 90);
  for (const std::string& range : {std::string("bytes=0-4"), std::string("bytes=-3"), manyRanges}) {
    auto res = Client()->Get("/help", {{"Range", range}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // A failure message shows just the first 20 characters, as the long range header would flood
    // the log.
    EXPECT_EQ(res->status, 200) << range.substr(0, 20);
    EXPECT_EQ(res->body, kHelpReply) << range.substr(0, 20);
    EXPECT_FALSE(res->has_header("Content-Range"));
  }
}

// Each Replies test runs twice, once per protocol, with "Http" or "Https" at the end of its name.
INSTANTIATE_TEST_SUITE_P(Protocols, Replies, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// ---- TLS -----------------------------------------------------------------------

TEST(RequireModernTls, SetsTls12AsTheLowestVersion) {
  // The minimum is first set down to TLS 1.0. A library configured with a higher default could
  // otherwise satisfy the check although RequireModernTls had done nothing.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(ctx, nullptr);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  EXPECT_TRUE(RequireModernTls(ctx));
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
  SSL_CTX_free(ctx);
  // A null context is answered with false and not dereferenced.
  EXPECT_FALSE(RequireModernTls(nullptr));
}

// Walks the suites the context would offer and checks each one below TLS 1.3 for ECDHE key
// exchange and an AEAD cipher.
TEST(RequireModernTls, OffersOnlyEcdheWithAeadBelowTls13) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(RequireModernTls(ctx));
  STACK_OF(SSL_CIPHER)* suites = SSL_CTX_get_ciphers(ctx);
  int tls12 = 0, tls13 = 0;
  for (int i = 0; i < sk_SSL_CIPHER_num(suites); ++i) {
    const SSL_CIPHER* suite = sk_SSL_CIPHER_value(suites, i);
    // TLS 1.3 suites do not name a key exchange, so the ECDHE check would fail for them. They are
    // counted and passed over.
    if (std::string(SSL_CIPHER_get_version(suite)) == "TLSv1.3") {
      ++tls13;
      continue;
    }
    ++tls12;
    EXPECT_EQ(SSL_CIPHER_get_kx_nid(suite), NID_kx_ecdhe) << SSL_CIPHER_get_name(suite);
    EXPECT_TRUE(SSL_CIPHER_is_aead(suite)) << SSL_CIPHER_get_name(suite);
  }
  // Without these two counts the test would also pass on an empty suite list, where the loop
  // checks nothing.
  EXPECT_GT(tls12, 0);
  EXPECT_GT(tls13, 0);
  SSL_CTX_free(ctx);
}

using Tls = ServerFixture;

// Looks at the context that CreateHttps prepared, so the lower bound is proved on the listener
// itself and not just on the helper function.
TEST_F(Tls, ListenerContextRequiresTls12) {
  auto listener =
      Listener::CreateHttps(std::make_shared<CommandWindow>(kVersion, 1000), certificate_.cert, certificate_.key);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(listener->tlsContext()), TLS1_2_VERSION);
}

// One server takes three handshakes in a row. The refused one comes first, so the two that follow
// also show that a failed handshake leaves the listener working.
TEST_F(Tls, Tls11ClientIsRefusedAndTls12Accepted) {
  auto settings = BothListeners();
  StartServer(settings);
  EXPECT_FALSE(TlsHandshakeSucceeds(settings.SSLPort, TLS1_1_VERSION));
  EXPECT_TRUE(TlsHandshakeSucceeds(settings.SSLPort, TLS1_2_VERSION));
  EXPECT_TRUE(TlsHandshakeSucceeds(settings.SSLPort, TLS1_3_VERSION));
  // The listener is still there after a refused handshake.
  auto res = HttpsClient(settings.SSLPort)->Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
}

// TLS 1.2 suites without forward secrecy or without an AEAD cipher are
// refused, with an RSA certificate and with an EC one.
struct CipherCase {
  const char* suite;
  // The certificate the server must hold for this suite. An ECDHE-RSA suite cannot be agreed on
  // with an EC certificate, nor the other way round, so a wrong key kind would cause a refusal
  // that says nothing about the suite list.
  KeyKind key;
  bool accepted;
};

// Without this, a failing test prints the struct as raw bytes. GoogleTest finds the function
// through the argument's namespace, so it has to stay beside the type.
void PrintTo(const CipherCase& c, std::ostream* os) { *os << c.suite; }

class TlsSuites : public ServerFixture, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(TlsSuites, OnlyEcdheWithAeadForTls12) {
  const auto& c = GetParam();
  // Cases marked Ec use the certificate the fixture already has. The RSA one has to replace it
  // before the server starts, or the handshake would run against the wrong key.
  if (c.key == KeyKind::Rsa) certificate_ = MakeTestCertificate(folder(), KeyKind::Rsa);
  auto settings = BothListeners();
  // Port 0 turns plain HTTP off, which leaves the TLS listener as the one under test.
  settings.HttpPort = 0;
  StartServer(settings);
  EXPECT_EQ(TlsHandshakeSucceeds(settings.SSLPort, TLS1_2_VERSION, c.suite), c.accepted);
  // Whatever a client offered, the listener serves the next one.
  auto res = HttpsClient(settings.SSLPort)->Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
}

// Each refusal has its own reason. AES256-GCM-SHA384 has an AEAD cipher but plain RSA key
// exchange. ECDHE-RSA-AES128-SHA has the right key exchange but no AEAD. DHE-RSA-AES128-GCM-SHA256
// has forward secrecy and an AEAD, yet is refused because just the elliptic-curve form of the
// exchange is allowed.
const CipherCase kCipherCases[] = {
    {"AES128-SHA", KeyKind::Rsa, false},
    {"AES256-GCM-SHA384", KeyKind::Rsa, false},
    {"DHE-RSA-AES128-GCM-SHA256", KeyKind::Rsa, false},
    {"ECDHE-RSA-AES128-SHA", KeyKind::Rsa, false},
    {"ECDHE-RSA-AES128-SHA256", KeyKind::Rsa, false},
    {"ECDHE-RSA-AES128-GCM-SHA256", KeyKind::Rsa, true},
    {"ECDHE-RSA-CHACHA20-POLY1305", KeyKind::Rsa, true},
    {"ECDHE-ECDSA-AES128-SHA", KeyKind::Ec, false},
    {"ECDHE-ECDSA-AES256-GCM-SHA384", KeyKind::Ec, true},
};

INSTANTIATE_TEST_SUITE_P(Table, TlsSuites, ::testing::ValuesIn(kCipherCases), [](const auto& info) {
  // GoogleTest does not accept a hyphen in a test name, so "AES128-SHA" becomes "AES128_SHA".
  std::string name = info.param.suite;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
});

// ---- settings -----------------------------------------------------------------

struct SettingsCase {
  const char* name;
  // Changes settings that start with both listeners on, before the server sees them. The fixture
  // is passed along for the cases that put files in its folder.
  std::function<void(ServiceSettings&, ServerFixture&)> adjust;
  // Whether the HTTPS listener is expected to come up, checked by a real request and by its place
  // in the port list.
  bool httpsServed;
  bool httpServed;
  std::vector<std::string> logged;  // lines that contain these (after port substitution)
  // Text that must not appear in the log. It guards against a success line for a listener that
  // failed, and against file contents leaking into the log.
  std::vector<std::string> notLogged;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class Settings : public ServerFixture, public ::testing::WithParamInterface<SettingsCase> {};

// Puts the real port numbers into an expected log line: with HttpPort 8080, "port {http}" becomes
// "port 8080". The table cannot hold the numbers because they are chosen while the test runs.
std::string Substitute(std::string text, const ServiceSettings& s) {
  for (auto [key, value] : {std::pair{"{http}", s.HttpPort}, std::pair{"{https}", s.SSLPort}}) {
    // Searches from the start after each replacement. This ends because the digits put in never
    // contain the key again.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, std::string(key).size(), std::to_string(value));
  }
  return text;
}

// Runs one table row: adjust the settings, start the server, then compare the ports, fetch the
// help reply from each listener expected to be up, and search the log. A listener that fails to
// start must leave the other one serving.
TEST_P(Settings, ListenersAndLogLines) {
  const auto& c = GetParam();
  ServiceSettings settings = BothListeners();
  std::unique_ptr<PortHolder> holder;
  // Has to come before StartServer. The same settings object is used afterwards to work out the
  // expected ports and log lines.
  c.adjust(settings, *this);
  StartServer(settings);

  std::vector<int> expectedPorts;
  // The HTTPS port is read back from the server because the setting may be 0, where the system
  // picks the port. With an empty list, -1 stands in, so the comparison fails instead of the index
  // running past the end.
  if (c.httpsServed) expectedPorts.push_back(server_->Ports().empty() ? -1 : server_->Ports()[0]);
  // Pushed second because Ports() lists HTTPS before HTTP, and the vectors are compared in order.
  if (c.httpServed) expectedPorts.push_back(settings.HttpPort);
  EXPECT_EQ(server_->Ports(), expectedPorts);
  if (c.httpsServed) {
    auto res = HttpsClient(server_->Ports()[0])->Get("/help");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, kHelpReply);
  }
  if (c.httpServed) {
    auto res = HttpClient(settings.HttpPort)->Get("/help");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, kHelpReply);
  }
  for (const auto& part : c.logged) EXPECT_TRUE(LogHas(Substitute(part, settings))) << part;
  for (const auto& part : c.notLogged) EXPECT_FALSE(LogHas(Substitute(part, settings))) << part;
  // A row that expects no lines demands a completely empty log: having nothing to listen on is a
  // valid setup and not worth a message.
  if (c.logged.empty()) {
    EXPECT_TRUE(LogLines().empty());
  }
}

// Keeps a port taken for as long as the test runs.
std::shared_ptr<PortHolder> Hold() { return std::make_shared<PortHolder>(); }

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// the function returns. Binary mode keeps the bytes as given.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The two flags in a row stand for HTTPS first, then HTTP. A success line and a "not started" line
// for a port begin with the same words, so a row that has to rule out success looks for the port
// followed directly by a line break.
const SettingsCase kSettingsCases[] = {
    {"Off", [](ServiceSettings& s, ServerFixture&) { s.HttpSupport = 0; }, false, false, {}, {}},
    {"HttpOnly",
     [](ServiceSettings& s, ServerFixture&) { s.SSLSupport = 0; },
     false,
     true,
     {"HTTP listener on port {http}"},
     {"HTTPS"}},
    {"HttpsOnly",
     [](ServiceSettings& s, ServerFixture&) { s.HttpPort = 0; },
     true,
     false,
     {"HTTPS listener on port {https}"},
     {"HTTP listener"}},
    {"Both",
     [](ServiceSettings&, ServerFixture&) {},
     true,
     true,
     {"HTTPS listener on port {https}", "HTTP listener on port {http}"},
     {}},
    {"NothingToListenOn",
     [](ServiceSettings& s, ServerFixture&) {
       // HttpSupport stays on here, unlike in the "Off" row, but neither listener is left. The
       // outcome is the same: no ports and no log lines.
       s.HttpPort = 0;
       s.SSLSupport = 0;
     },
     false,
     false,
     {},
     {}},
    {"NegativeHttpPortMeansOff",
     [](ServiceSettings& s, ServerFixture&) { s.HttpPort = -5; },
     true,
     false,
     {"HTTPS listener on port {https}"},
     {"HTTP listener"}},
    {"HttpPortTaken",
     [](ServiceSettings& s, ServerFixture&) {
       // Static, so that the port stays taken after this lambda returns and through the start of
       // the server. A local holder would free it before the bind is tried.
       static std::shared_ptr<PortHolder> holder;
       holder = Hold();
       s.HttpPort = holder->port();
     },
     true,
     false,
     {"HTTP listener on port {http} not started: the port cannot be bound"},
     {"HTTP listener on port {http}\n"}},
    {"HttpsPortTaken",
     [](ServiceSettings& s, ServerFixture&) {
       // The mirror of the case above: HTTPS loses its port, and plain HTTP must still be served.
       static std::shared_ptr<PortHolder> holder;
       holder = Hold();
       s.SSLPort = holder->port();
     },
     false,
     true,
     {"HTTPS listener on port {https} not started: the port cannot be bound"},
     {}},
    {"BadCertificate",
     [](ServiceSettings& s, ServerFixture& f) {
       auto path = f.folder() / "broken.crt";
       // The first line looks like a PEM certificate but the rest does not parse, so loading gets
       // past opening the file and fails on its contents. The log has to name the file without
       // quoting that text.
       WriteFile(path, "-----BEGIN CERTIFICATE-----\nnot a certificate\n");
       s.SSLCertFile = text::Utf8ToUtf16(path.string());
     },
     false,
     true,
     {"HTTPS listener not started: certificate file \"", "broken.crt\" or key file \""},
     {"HTTPS listener on port", "not a certificate"}},
    {"KeyOfAnotherCertificate",
     [](ServiceSettings& s, ServerFixture& f) {
       // The second certificate gets a folder of its own, apart from the files the fixture made.
       auto other = f.folder() / "other";
       std::filesystem::create_directory(other);
       // Just the key is exchanged. Both files are well formed and fail because they do not belong
       // together, and no part of the key may reach the log.
       s.SSLCertKeyFile = text::Utf8ToUtf16(MakeTestCertificate(other).key.string());
     },
     false,
     true,
     {"HTTPS listener not started"},
     {"PRIVATE KEY"}},
    {"NoCertificateSet",
     [](ServiceSettings& s, ServerFixture&) { s.SSLCertFile.clear(); },
     false,
     true,
     {"HTTPS listener not started: certificate file \"\""},
     {}},
    {"HttpsOnAnyPort",
     [](ServiceSettings& s, ServerFixture&) { s.SSLPort = 0; },
     true,
     true,
     {"HTTPS listener on port "},
     {"HTTPS listener on port 0"}},
    {"PortsOutOfRange",
     [](ServiceSettings& s, ServerFixture&) {
       // Above 65535, the highest port there is. It must be reported, not cut down to 16 bits,
       // which would give 4464.
       s.HttpPort = 70000;
       // A negative number is an error for HTTPS, while for plain HTTP it means off, as the -5 row
       // shows.
       s.SSLPort = -1;
     },
     false,
     false,
     {"HTTP listener not started: port 70000 is out of range", "HTTPS listener not started: port -1 is out of range"},
     {"listener on port"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Settings, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hand-over to the loop thread ----------------------------------------------

using HandOver = ServerFixture;

// Sets up plain HTTP alone; the HTTPS fields keep their defaults. The port is chosen here, so call
// this once per test and use the returned settings for both the server and the clients.
ServiceSettings HttpOnly() {
  ServiceSettings s;
  s.HttpSupport = 1;
  s.HttpPort = FreePort();
  return s;
}

// Proves the hand-over by its trace: one request must lead to exactly one WM_HTTP_COMMAND, sent
// and not posted, to a window that the loop thread owns.
TEST_F(HandOver, CommandsRunOnTheLoopThread) {
  auto settings = HttpOnly();
  StartServer(settings);
  // Started after the server, so messages from its start-up are not in the record.
  win32::test::StartRecording();
  auto res = HttpClient(settings.HttpPort)->Get("/help");
  auto handled = win32::test::StopRecording();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
  int commands = 0;
  for (const auto& m : handled) {
    // The loop may handle other messages meanwhile, and they do not count.
    if (m.message != WM_HTTP_COMMAND) continue;
    ++commands;
    EXPECT_TRUE(m.sent);
    EXPECT_EQ(win32::GetWindowThreadProcessId(m.hwnd, nullptr), loop_.threadId());
  }
  EXPECT_EQ(commands, 1);
}

// Blocks the loop thread on purpose. The request waits for it for 200 ms, then gives up with a 503
// that has no body.
TEST_F(HandOver, BusyLoopThreadAnswers503AfterTheBound) {
  // Must be set before StartServer, which is when the server is given its environment.
  env_.handOverTimeoutMs = 200;
  auto settings = HttpOnly();
  StartServer(settings);
  // The first promise tells the test that the loop thread is inside the blocking task, the second
  // lets it go. Both are captured by reference, so the task must be finished with them before the
  // test ends.
  std::promise<void> held, release;
  loop_.Post([&] {
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the request could be handled before the blocking task begins, and the answer
  // would be 200.
  held.get_future().wait();
  auto res = HttpClient(settings.HttpPort)->Get("/help");
  // Comes before the checks, since a failed ASSERT leaves the function at once and the loop thread
  // would still be using its local variables.
  release.set_value();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_TRUE(res->body.empty());
  // The loop thread is free again: the next request is answered.
  auto next = HttpClient(settings.HttpPort)->Get("/help");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, kHelpReply);
}

// The server is stopped while a request is waiting for the very thread that stops it. The client
// may get a 404 or no answer at all, but not a 200 without a body, and the stop must not run into
// its time limit.
TEST_F(HandOver, StopWhileAHandOverWaitsNeverAnswersEmpty200) {
  std::promise<void> waiting;
  std::atomic<bool> once{false};
  env_.beforeHandOver = [&] {
    // A promise can be fulfilled once and throws the second time. The exchange lets just the first
    // hand-over through, as later requests call this hook too.
    if (!once.exchange(true)) waiting.set_value();
  };
  auto settings = HttpOnly();
  StartServer(settings);

  // The loop thread is busy until the request waits for it; then it stops
  // the server, as the end of the main loop does.
  std::promise<void> held, stopped;
  // Order matters: the loop thread first reports that it is busy, then waits until a request has
  // reached the hand-over, and only then stops the server. The 30 second bound keeps a request
  // that never arrives from hanging the test.
  loop_.Post([&] {
    held.set_value();
    waiting.get_future().wait_for(30s);
    server_->Stop();
    stopped.set_value();
  });
  held.get_future().wait();
  // Runs on its own thread because the call blocks until the stop. The explicit launch policy is
  // needed: the default one may put the request off until get(), and the loop thread would wait
  // for it in vain.
  auto reply = std::async(std::launch::async, [&] { return HttpClient(settings.HttpPort)->Get("/help"); });
  ASSERT_EQ(stopped.get_future().wait_for(60s), std::future_status::ready);
  auto res = reply.get();
  // An empty result means the connection was closed without an answer, which is allowed here.
  if (res) {
    EXPECT_EQ(res->status, 404);
    EXPECT_TRUE(res->body.empty());
  }
  EXPECT_FALSE(LogHas("did not stop"));
  EXPECT_TRUE(server_->Ports().empty());
}

// Ten clients each send five requests and vanish. Writing to a connection that was reset can raise
// SIGPIPE, which would end the whole process, so the last request shows that the service is still
// alive.
TEST_F(HandOver, ClientsThatAbortMidReplyDoNotHurtTheService) {
  auto settings = HttpOnly();
  StartServer(settings);
  const std::string request = "GET /help HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int round = 0; round < 10; ++round) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(settings.HttpPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string pipelined;
    for (int i = 0; i < 5; ++i) pipelined += request;
    ASSERT_EQ(send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL), ssize_t(pipelined.size()));
    // Reset at once: the server's replies meet a closed connection.
    linger reset{1, 0};
    // Linger switched on with a time of zero makes close() drop the connection with a reset
    // instead of the orderly end.
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
  }
  auto res = HttpClient(settings.HttpPort)->Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
}

// ---- hostile clients ---------------------------------------------------------------

using Hostile = ServerFixture;

// Each block is 50000 lines of 6 bytes, 300000 bytes, and up to ten are sent. The server should
// answer 431 early and close, not read all 3 MB.
TEST_F(Hostile, HeaderBombIsRefusedUnreadAndHelpStillAnswers) {
  auto settings = HttpOnly();
  StartServer(settings);
  std::string lines;
  for (int i = 0; i < 50000; ++i) lines += "X: y\r\n";
  RawClient bomb(settings.HttpPort);
  bomb.Send("GET /help HTTP/1.1\r\n");
  // Send reports failure once the server has closed, which ends the loop early. That is a good
  // outcome, so it is not checked.
  for (int i = 0; i < 10 && bomb.Send(lines); ++i) {}
  std::string answer = bomb.ReadUntilClosed(10s);
  // Searching backwards from position 0 can match just at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0u) << answer.substr(0, 40);
  EXPECT_TRUE(bomb.closedByServer());
  auto res = HttpClient(settings.HttpPort)->Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
}

// There are twice as many slow clients as connection threads. If each unfinished request held a
// thread, none would be left and the normal request would run into its 3 second limit.
TEST_F(Hostile, ClientsThatTrickleHeadersDoNotStopTheListener) {
  auto settings = HttpOnly();
  StartServer(settings);
  std::atomic<bool> done{false};
  std::vector<std::thread> slow;
  for (size_t i = 0; i < 2 * kConnectionThreads; ++i) {
    slow.emplace_back([&] {
      RawClient client(settings.HttpPort);
      client.Send("GET /help HTTP/1.1\r\n");
      while (!done && client.Send("X: y\r\n")) std::this_thread::sleep_for(100ms);
    });
  }
  // Gives the slow clients time to connect and get their first lines in before the normal request
  // arrives.
  std::this_thread::sleep_for(300ms);
  auto client = HttpClient(settings.HttpPort);
  // A bound against "not until the slow ones give up", not a speed figure.
  client->set_read_timeout(3);
  auto res = client->Get("/help");
  // The slow threads are told to end and are joined before any ASSERT. Leaving the function with a
  // thread still joinable would terminate the test program.
  done = true;
  for (auto& t : slow) t.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, kHelpReply);
}

// Start and Stop are called on the loop thread. The second Stop must do nothing, and starting
// again with the same settings works only if the first one gave the port back.
TEST_F(HandOver, StopIsRepeatableAndStartAfterStopServesAgain) {
  auto settings = HttpOnly();
  StartServer(settings);
  loop_.Run([&] {
    server_->Stop();
    server_->Stop();
  });
  // The client gets no response at all, not an error status, because nothing listens on the port
  // any more.
  EXPECT_FALSE(HttpClient(settings.HttpPort)->Get("/help"));
  loop_.Run([&] { server_->Start(settings); });
  auto res = HttpClient(settings.HttpPort)->Get("/help");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, kHelpReply);
}

}  // namespace
}  // namespace qiro::service::httpserv::testing
