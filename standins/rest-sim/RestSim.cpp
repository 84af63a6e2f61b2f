/*
 * Serves scripted HTTPS replies on the loopback address and keeps a log of requests for tests to
 * inspect. The constructor registers the handlers, Start binds a port and listens on a separate
 * thread, and Stop ends both the waits and the listener. A request to a known route is logged,
 * gets a copy of that route's current answer, waits out any delay and is then answered. Handlers
 * run on the server's threads while a test changes answers or reads the log, so mutex_ guards
 * answers_, log_ and stopped_.
 */
#include "standins/rest-sim/RestSim.h"

#include <httplib.h>
#include <strings.h>

#include <stdexcept>

namespace qiro::restsim {

namespace {

// Copies everything, because the request belongs to httplib and is gone after the handler.
// Repeated headers and parameters stay separate entries.
LoggedRequest ToLogged(const httplib::Request& req) {
  return {req.method,
          req.target,
          {req.headers.begin(), req.headers.end()},
          req.body,
          {req.params.begin(), req.params.end()}};
}

}  // namespace

const char kSampleToken[] = "c2FtcGxlLXRva2VuLWZvci1yZXN0LXNpbQ";

const char* RoutePath(Route route) {
  switch (route) {
    case Route::Login: return "/api/users/login";
    case Route::ReadingTypes: return "/api/data/reading_types";
    case Route::Objects: return "/api/object/get_object_list";
    case Route::Places: return "/api/place/get_all";
  }
  return "";
}

// Header names compare without regard to case, as HTTP requires. A count of 0 tells a missing
// header from an empty one, which Header cannot.
size_t LoggedRequest::HeaderCount(const std::string& name) const {
  size_t n = 0;
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) ++n;
  return n;
}

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

// Fills in every Route, which AnswerFor relies on; fields not set here keep the defaults of
// Answer, such as status 200.
std::map<Route, Answer> SampleAnswers() {
  std::map<Route, Answer> answers;
  answers[Route::Login].body = std::string(R"({"status":"ok","token":")") + kSampleToken + "\"}";
  answers[Route::ReadingTypes].body = R"([
    {"id":"1","name":"Температура","short":"T","mes":"°C"},
    {"id":"2","name":"Давление","short":"P","mes":"МПа"},
    {"id":"3","name":"Расход","short":"Q","mes":"м³/ч"}])";
  answers[Route::Objects].body = R"([
    {"id":"10","object_name":"Котельная №1"},
    {"id":"20","object_name":"Насосная станция"},
    {"id":"30","object_name":"Резервуар"}])";
  // The oid values match object ids: 10 has two places, 20 has one and 30 has none.
  answers[Route::Places].body = R"([
    {"id":"101","name":"Подача","oid":"10","crt":"1,2,3"},
    {"id":"102","name":"Обратка","oid":"10","crt":"1,2"},
    {"id":"201","name":"Вход","oid":"20","crt":"2,3"}])";
  return answers;
}

RestSim::RestSim(const std::filesystem::path& certFile, const std::filesystem::path& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), answers_(SampleAnswers()) {
  if (!server_->is_valid()) throw std::runtime_error("rest-sim: cannot load certificate or key");
  for (Route route : {Route::Login, Route::ReadingTypes, Route::Objects, Route::Places}) {
    auto handler = [this, route](const httplib::Request& req, httplib::Response& res) { Serve(route, req, res); };
    // Each path is bound to one method, so a GET on the login path falls through to the 404
    // handler.
    if (route == Route::Login)
      server_->Post(RoutePath(route), handler);
    else
      server_->Get(RoutePath(route), handler);
  }
  // Everything else is logged too and answered 404.
  auto unknown = [this](const httplib::Request& req, httplib::Response& res) {
    Log(ToLogged(req));
    res.status = 404;
  };
  // Registered last, because httplib takes the first matching handler and these patterns match any
  // path.
  server_->Get(".*", unknown);
  server_->Post(".*", unknown);
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);
}

RestSim::~RestSim() { Stop(); }

void RestSim::Start() {
  // Binding happens before the thread starts, so port() is known when Start returns and a bind
  // failure can be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("rest-sim: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void RestSim::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a handler about to wait cannot miss it. Without the wake-up, the
    // join below would last until pending delays ran out.
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void RestSim::SetAnswer(Route route, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[route] = std::move(answer);
}

Answer RestSim::AnswerFor(Route route) const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the lock is not held while the answer is delayed or sent; a later SetAnswer
  // affects later requests only.
  return answers_.at(route);
}

std::vector<LoggedRequest> RestSim::Requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void RestSim::ClearRequests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void RestSim::Log(LoggedRequest request) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(request));
}

void RestSim::Serve(Route route, const httplib::Request& req, httplib::Response& res) {
  // Logged before the delay, so a test can see the request while its answer is still pending.
  Log(ToLogged(req));
  Answer answer = AnswerFor(route);
  if (answer.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // The wait releases mutex_, so other requests go on meanwhile. With a delay of 2000 ms and a
    // stop after 300 ms, it ends at about 300 ms and the answer is still attempted.
    stopping_.wait_for(lock, answer.delay, [this] { return stopped_; });
  }
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  if (!answer.dropMidBody) {
    res.set_content(answer.body, answer.contentType.c_str());
    return;
  }
  // Content-Length says the whole body; the provider stops after half of it.
  auto body = std::make_shared<std::string>(answer.body);
  // The provider runs after Serve has returned, so it shares ownership of the body instead of
  // referring to the local answer.
  res.set_content_provider(body->size(), answer.contentType.c_str(),
                           [body](size_t offset, size_t, httplib::DataSink& sink) {
                             // For an 11-byte body, the first call at offset 0 sends 5 bytes; the
                             // next comes at offset 5 and returns false, which makes httplib give
                             // up the connection.
                             if (offset > 0) return false;
                             sink.write(body->data(), body->size() / 2);
                             return true;
                           });
}

}  // namespace qiro::restsim
