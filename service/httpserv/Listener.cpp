#include "service/httpserv/Listener.h"

#include <httplib.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <thread>

#include "service/httpserv/CommandWindow.h"

namespace qiro::service::httpserv {

namespace {

// The library's default also sets SO_REUSEPORT, which would let another
// process share the port and hide that the port is taken.
void ReuseAddressOnly(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Requests the library cannot route leave the status at 400 or above; one
// still unset gets the "not here" answer.
void OnHttpError(const httplib::Request&, httplib::Response& response) {
  if (response.status == -1) response.status = 404;
}

}  // namespace

bool RequireModernTls(SSL_CTX* context) {
  return context && SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1;
}

Listener::Listener(Protocol protocol, std::unique_ptr<httplib::Server> server,
                   std::shared_ptr<CommandWindow> window)
    : protocol_(protocol), server_(std::move(server)), window_(std::move(window)) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server_->set_socket_options(&ReuseAddressOnly);
  // The handler keeps the window object alive for as long as the server runs.
  server_->Get(".*", [window = window_](const httplib::Request& request,
                                        httplib::Response& response) {
    window->RouteToCommandWindow(request, response);
  });
  server_->set_error_handler(&OnHttpError);
}

Listener::~Listener() = default;

std::shared_ptr<Listener> Listener::CreateHttp(std::shared_ptr<CommandWindow> window) {
  return std::shared_ptr<Listener>(
      new Listener(Protocol::Http, std::make_unique<httplib::Server>(), std::move(window)));
}

std::shared_ptr<Listener> Listener::CreateHttps(std::shared_ptr<CommandWindow> window,
                                                const std::string& certFile,
                                                const std::string& keyFile) {
  std::unique_ptr<httplib::SSLServer> server;
  if (!certFile.empty() && !keyFile.empty())
    server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  bool usable = server && server->is_valid() && RequireModernTls(server->ssl_context());
  // The reasons stay in this thread's error queue otherwise.
  ERR_clear_error();
  if (!usable) return nullptr;
  server->set_keep_alive_max_count(kHttpsKeepAliveRequests);
  return std::shared_ptr<Listener>(new Listener(Protocol::Https, std::move(server), std::move(window)));
}

int Listener::Bind(const std::string& address, int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port(address);
  } else {
    port_ = server_->bind_to_port(address, port) ? port : -1;
  }
  return port_;
}

void Listener::Start() {
  started_ = true;
  // The thread holds the listener, so that a stop that gives up waiting
  // never frees what the thread still uses.
  std::thread([self = shared_from_this()] { self->Serve(); }).detach();
}

void Listener::Serve() {
  server_->listen_after_bind();
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  finishedChanged_.notify_all();
}

void Listener::RequestStop() { server_->stop(); }

bool Listener::StopAndWait(std::chrono::steady_clock::time_point deadline) {
  if (!started_) return true;
  // stop() only acts once the thread is inside its accept loop, so it is
  // repeated until the thread has ended.
  constexpr auto kRetry = std::chrono::milliseconds(50);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    server_->stop();
    auto next = std::min(deadline, std::chrono::steady_clock::now() + kRetry);
    finishedChanged_.wait_until(lock, next, [&] { return finished_; });
    if (!finished_ && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

}  // namespace qiro::service::httpserv
