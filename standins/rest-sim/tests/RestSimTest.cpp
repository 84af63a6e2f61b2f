/*
 * Runs RestSim in-process and talks to it through a real HTTPS client, checking both what the
 * client receives and what the server logged. Each test gets its own certificates and server from
 * the fixture; scripted answers are set before the request they affect.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>

#include "standins/rest-sim/RestSim.h"
#include "standins/rest-sim/TestPki.h"

namespace qiro::restsim {
namespace {

class RestSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("rest-sim-test-" + std::to_string(getpid()));
    pki_ = MakeTestPki(folder_);
    sim_ = std::make_unique<RestSim>(pki_.serverCert, pki_.serverKey);
    sim_->Start();
  }
  void TearDown() override {
    // The server goes first, while its certificate files still exist.
    sim_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Verification succeeds because the client is given the fixture's CA and the default certificate
  // options list the address 127.0.0.1.
  std::unique_ptr<httplib::SSLClient> Client() {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", sim_->port());
    client->enable_server_certificate_verification(true);
    client->set_ca_cert_path(pki_.caCert.string());
    client->set_read_timeout(5);
    return client;
  }

  std::filesystem::path folder_;
  TestPki pki_;
  std::unique_ptr<RestSim> sim_;
};

TEST_F(RestSimTest, ServesTheSampleDataOverVerifiedTlsAndLogsEachRequest) {
  auto client = Client();
  auto login = client->Post("/api/users/login?username=a%26b&password=x", "", "application/json");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->body.find(kSampleToken), std::string::npos);
  auto types = client->Get("/api/data/reading_types", {{"Authorization", "tok"}});
  ASSERT_TRUE(types);
  EXPECT_NE(types->body.find("Температура"), std::string::npos);

  auto log = sim_->Requests();
  // An ASSERT, since the indexing below needs both entries.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  // The target stays as sent, while the parameter is decoded: a%26b becomes "a&b" and is not split
  // at the ampersand.
  EXPECT_EQ(log[0].target, "/api/users/login?username=a%26b&password=x");
  EXPECT_EQ(log[0].params.find("username")->second, "a&b");
  // The lower-case name must find the header that was sent as "Authorization".
  EXPECT_EQ(log[1].Header("authorization"), "tok");
  EXPECT_EQ(log[1].HeaderCount("Authorization"), 1u);
}

TEST_F(RestSimTest, ScriptedAnswersUnknownPathsAndDroppedBodies) {
  sim_->SetAnswer(Route::Objects, {401, R"({"error":"no"})"});
  sim_->SetAnswer(Route::Places, {.body = std::string(1000, 'x'), .dropMidBody = true});
  auto client = Client();
  auto objects = client->Get("/api/object/get_object_list");
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->status, 401);
  EXPECT_EQ(objects->body, R"({"error":"no"})");
  auto unknown = client->Get("/api/other");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  auto places = client->Get("/api/place/get_all");
  // A body cut short gives the client no response object at all, unlike the 401 and 404 above. The
  // request still counts in the log, which makes three.
  EXPECT_FALSE(places);
  EXPECT_EQ(sim_->Requests().size(), 3u);
}

TEST_F(RestSimTest, StopEndsADelayedAnswer) {
  sim_->SetAnswer(Route::Places, {.body = "[]", .delay = std::chrono::minutes(10)});
  std::thread caller([&] { Client()->Get("/api/place/get_all"); });
  while (sim_->Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto start = std::chrono::steady_clock::now();
  sim_->Stop();
  caller.join();
  // The measured time covers both Stop and the caller's return, and must be far below the scripted
  // ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qiro::restsim
