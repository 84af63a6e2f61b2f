// rest-sim: an HTTPS stand-in of the REST telemetry service on 127.0.0.1.
// It answers the four routes the administrator calls with scripted replies
// and records every request it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace qiro::restsim {

enum class Route { Login, ReadingTypes, Objects, Places };

// The path of a route ("/api/users/login" ...); the login takes a query.
const char* RoutePath(Route route);

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};  // e.g. a Location
  // Wait this long before answering (a stop ends the wait).
  std::chrono::milliseconds delay{0};
  // Announce the whole body, send its first half, then close the connection.
  bool dropMidBody = false;
};

struct LoggedRequest {
  std::string method;
  std::string target;  // path and query as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Query parameters, decoded.
  std::multimap<std::string, std::string> params;

  size_t HeaderCount(const std::string& name) const;
  std::string Header(const std::string& name) const;  // first of that name, or ""
};

// Sample data: three reading types, two objects, places with readings;
// names in Russian. Login answers {"status":"ok","token":"<kSampleToken>"}.
extern const char kSampleToken[];
std::map<Route, Answer> SampleAnswers();

class RestSim {
 public:
  // Serves with the given certificate and key (PEM files).
  RestSim(const std::filesystem::path& certFile, const std::filesystem::path& keyFile);
  ~RestSim();  // stops
  RestSim(const RestSim&) = delete;
  RestSim& operator=(const RestSim&) = delete;

  // Binds 127.0.0.1 on a free port and serves on a thread of its own.
  // Throws std::runtime_error when the server cannot start.
  void Start();
  void Stop();
  int port() const { return port_; }

  void SetAnswer(Route route, Answer answer);
  std::vector<LoggedRequest> Requests() const;
  void ClearRequests();

 private:
  Answer AnswerFor(Route route) const;
  void Log(LoggedRequest request);
  void Serve(Route route, const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<Route, Answer> answers_;
  std::vector<LoggedRequest> log_;
};

}  // namespace qiro::restsim
