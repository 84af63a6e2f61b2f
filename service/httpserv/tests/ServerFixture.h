// Test fixture: a command server on 127.0.0.1 run by a loop thread, with a
// certificate of its own and the log lines it writes.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "service/httpserv/CommandServer.h"
#include "service/httpserv/tests/LoopThread.h"
#include "service/httpserv/tests/TestCertificate.h"
#include "service/tests/TempFolder.h"

namespace qiro::service::httpserv::testing {

inline constexpr char kVersion[] = "10.0.0.9203u.x64";

// A port that nobody listens on right now.
int FreePort();

// A plain socket that holds 127.0.0.1:port in the listening state, as another
// program would; it also allows port sharing, as a hijacker would.
class PortHolder {
 public:
  PortHolder();
  ~PortHolder();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture();
  ~ServerFixture() override;

  // Settings with both listeners on free ports and the test certificate.
  ServiceSettings BothListeners();
  void StartServer(const ServiceSettings& settings);
  void StopServer();

  std::vector<std::string> LogLines();
  bool LogHas(const std::string& part);

  std::unique_ptr<httplib::ClientImpl> HttpClient(int port);
  std::unique_ptr<httplib::ClientImpl> HttpsClient(int port);

 public:
  const std::filesystem::path& folder() const { return folder_.path(); }

 protected:
  service::testing::TempFolder folder_;
  CertificateFiles certificate_;
  CommandServerEnv env_;
  LoopThread loop_;
  std::unique_ptr<CommandServer> server_;

 private:
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace qiro::service::httpserv::testing
