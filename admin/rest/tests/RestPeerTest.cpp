// The REST telemetry client against rest-sim over real TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "admin/rest/HttpsTransport.h"
#include "admin/rest/RestRequest.h"
#include "admin/rest/RestTelemetryClient.h"
#include "admin/rest/tests/RecordingTree.h"
#include "standins/rest-sim/RestSim.h"
#include "standins/rest-sim/TestPki.h"

namespace qiro::admin::rest {
namespace {

using restsim::Route;
using testing::RecordingTree;

class RestPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("admin-rest-peer-" + std::to_string(getpid()));
    pki_ = restsim::MakeTestPki(folder_);
    sim_ = StartSim(pki_);
  }
  void TearDown() override {
    sim_.reset();
    std::filesystem::remove_all(folder_);
  }
  static std::unique_ptr<restsim::RestSim> StartSim(const restsim::TestPki& pki) {
    auto sim = std::make_unique<restsim::RestSim>(pki.serverCert, pki.serverKey);
    sim->Start();
    return sim;
  }
  RestEndpoint Endpoint(const restsim::RestSim& sim) const {
    return *RestEndpointFromSettings(u"https://127.0.0.1:" + Utf8ToWide(std::to_string(sim.port())),
                                     Utf8ToWide(pki_.caCert.string()));
  }
  TransportLimits ShortLimits() const {
    TransportLimits limits;
    limits.connectTimeout = std::chrono::seconds(2);
    limits.readTimeout = std::chrono::seconds(1);
    limits.writeTimeout = std::chrono::seconds(1);
    return limits;
  }
  HttpsReply Get(const RestEndpoint& endpoint, const char* target, TransportLimits limits = {}) {
    HttplibTransport transport({endpoint.caFile}, limits);
    return transport.Send({"GET", endpoint.host, endpoint.port, target, {}, {}});
  }

  std::filesystem::path folder_;
  restsim::TestPki pki_;
  std::unique_ptr<restsim::RestSim> sim_;
};

TEST_F(RestPeerTest, BrowsesTheServiceAndSendsTheServicesWireFormat) {
  HttplibTransport transport({pki_.caCert.string()}, ShortLimits());
  RestTelemetryClient client(transport, Endpoint(*sim_));
  RecordingTree tree;
  const std::u16string password = u"a&b#c d+е=%?/Пароль";
  ASSERT_TRUE(client.Login(u"оператор", password));
  ASSERT_TRUE(client.LoadReadingTypes());
  client.LoadObjects(tree);
  client.LoadPlaces(tree);
  client.DeleteEmptyObjects(tree);

  EXPECT_EQ(client.token(), Utf8ToWide(restsim::kSampleToken));
  EXPECT_EQ(client.readingTypes().at(3).mes, u"м³/ч");
  EXPECT_EQ(tree.Lines(),
            (std::vector<std::string>{"Котельная №1", "  Подача", "    reading 1@101", "    reading 2@101",
                                      "    reading 3@101", "  Обратка", "    reading 1@102", "    reading 2@102",
                                      "Насосная станция", "  Вход", "    reading 2@201", "    reading 3@201"}));

  auto log = sim_->Requests();
  ASSERT_EQ(log.size(), 4u);
  const auto& login = log[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.params.find("username")->second, "оператор");
  EXPECT_EQ(login.params.find("password")->second, WideToUtf8(password));
  EXPECT_EQ(login.Header("Authorization"), "Basic Og==");
  EXPECT_EQ(login.Header("User-Agent"), "QiroGIS 2021");
  EXPECT_EQ(login.Header("Content-Type"), "application/json");
  EXPECT_EQ(login.body, "");
  for (size_t i = 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i].method, "GET");
    EXPECT_EQ(log[i].HeaderCount("Authorization"), 1u);
    EXPECT_EQ(log[i].Header("Authorization"), restsim::kSampleToken);
    EXPECT_EQ(log[i].HeaderCount("User-Agent"), 1u);
  }
}

TEST_F(RestPeerTest, HostileListsFromTheService) {
  sim_->SetAnswer(Route::ReadingTypes, {.body = R"([{"name":"без id"},{"id":"abc","name":"Буквы"},
                                                   {"id":"5","name":"Пять"},{"id":"5","name":"Снова пять"}])"});
  sim_->SetAnswer(Route::Objects, {.body = R"([{"object_name":"Без id"},{"id":7,"object_name":"Число"},
                                              {"id":"1","object_name":"Первый"},{"id":"1","object_name":"Объект"}])"});
  sim_->SetAnswer(Route::Places, {.body = R"([{"id":"9","name":"Место","oid":"1","crt":",5,,0,-2,"},
                                             {"id":"8","name":"Сирота","oid":"2","crt":"5"}])"});
  HttplibTransport transport({pki_.caCert.string()}, ShortLimits());
  RestTelemetryClient client(transport, Endpoint(*sim_));
  RecordingTree tree;
  ASSERT_TRUE(client.Login(u"", u""));
  ASSERT_TRUE(client.LoadReadingTypes());
  client.LoadObjects(tree);
  client.LoadPlaces(tree);
  client.DeleteEmptyObjects(tree);
  EXPECT_EQ(client.readingTypes().size(), 2u);
  EXPECT_EQ(client.readingTypes().at(0).name, u"Буквы");
  EXPECT_EQ(client.readingTypes().at(5).name, u"Снова пять");
  EXPECT_EQ(tree.Lines(), (std::vector<std::string>{"Объект", "  Место", "    reading 5@9"}));
}

TEST_F(RestPeerTest, LoginRepliesDecideAndTheStatusCodeDoesNot) {
  const struct {
    restsim::Answer answer;
    bool loggedIn;
  } cases[] = {
      {{.status = 401, .body = R"({"status":"ok","token":"t"})"}, true},
      {{.body = R"({"status":"denied"})"}, false},
      {{.body = "{\"status\":\"ok\",\"token\":"}, false},
      {{.status = 502, .body = "<html>Bad gateway</html>", .contentType = "text/html"}, false},
      {{.body = R"({"status":"ok","token":"a\r\nX-Injected: 1"})"}, false},
      {{.body = R"({"status":"ok","token":"t"})", .dropMidBody = true}, false},
      {{.status = 302,
        .body = R"({"status":"ok","token":"t"})",
        .headers = {{"Location", "https://127.0.0.1:1/api/users/login"}}},
       true},  // the body of the redirect is read; the redirect is not followed
  };
  for (const auto& c : cases) {
    sim_->ClearRequests();
    sim_->SetAnswer(Route::Login, c.answer);
    HttplibTransport transport({pki_.caCert.string()}, ShortLimits());
    RestTelemetryClient client(transport, Endpoint(*sim_));
    EXPECT_EQ(client.Login(u"u", u"p"), c.loggedIn) << c.answer.body;
    EXPECT_EQ(client.LoadReadingTypes(), c.loggedIn) << c.answer.body;
    EXPECT_EQ(sim_->Requests().size(), c.loggedIn ? 2u : 1u) << c.answer.body;
  }
}

TEST_F(RestPeerTest, CertificatesThatFailVerificationAreRefusedBeforeAnythingIsSent) {
  restsim::ServerCertificateOptions expired;
  expired.notBefore = -2 * 24 * 3600;
  expired.notAfter = -24 * 3600;
  restsim::ServerCertificateOptions otherHost;
  otherHost.subjectAltName = "DNS:telemetry.example.test,IP:127.0.0.2";
  const struct {
    const char* name;
    restsim::ServerCertificateOptions options;
    bool trustItsCa;
  } cases[] = {{"untrusted", {}, false}, {"expired", expired, true}, {"wrong-host", otherHost, true}};
  for (const auto& c : cases) {
    auto pki = restsim::MakeTestPki(folder_, c.name, c.options);
    auto sim = StartSim(pki);
    RestEndpoint endpoint = Endpoint(*sim);
    if (c.trustItsCa) endpoint.caFile = pki.caCert.string();
    EXPECT_EQ(Get(endpoint, "/api/data/reading_types", ShortLimits()).error, HttpsError::Certificate) << c.name;
    HttplibTransport transport({endpoint.caFile}, ShortLimits());
    RestTelemetryClient client(transport, endpoint);
    EXPECT_FALSE(client.Login(u"u", u"secret")) << c.name;
    EXPECT_FALSE(client.LoadReadingTypes()) << c.name;
    EXPECT_TRUE(sim->Requests().empty()) << c.name;
  }
}

TEST_F(RestPeerTest, TransportBoundsTimeAndSize) {
  RestEndpoint endpoint = Endpoint(*sim_);
  sim_->SetAnswer(Route::ReadingTypes, {.body = "[]", .delay = std::chrono::seconds(30)});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(endpoint, "/api/data/reading_types", ShortLimits()).error, HttpsError::Transfer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  sim_->SetAnswer(Route::Places, {.body = std::string(5000, ' ') + "[]"});
  TransportLimits small = ShortLimits();
  small.maxReplyBytes = 4096;
  EXPECT_EQ(Get(endpoint, "/api/place/get_all", small).error, HttpsError::TooLarge);
  small.maxReplyBytes = 5002;
  EXPECT_TRUE(Get(endpoint, "/api/place/get_all", small).sent);

  endpoint.caFile = (folder_ / "missing.pem").string();
  EXPECT_EQ(Get(endpoint, "/api/place/get_all").error, HttpsError::Trust);

  int port = sim_->port();
  sim_->Stop();
  endpoint = Endpoint(*sim_);
  endpoint.port = port;
  EXPECT_EQ(Get(endpoint, "/api/place/get_all", ShortLimits()).error, HttpsError::Connect);
}

}  // namespace
}  // namespace qiro::admin::rest
