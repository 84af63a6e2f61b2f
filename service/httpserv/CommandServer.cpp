/*
 * Brings up the HTTPS and plain HTTP listeners the settings ask for and takes them down again
 * within one shared time limit. The command window is created first because the listeners are
 * handed it, along with one connection budget they draw on together. A listener that cannot be set
 * up is logged and skipped, so the other one can still serve. Only listeners that were bound and
 * started enter listeners_, which Stop and Ports walk.
 */
#include "service/httpserv/CommandServer.h"

#include <chrono>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "service/httpserv/CommandWindow.h"
#include "service/httpserv/Listener.h"
#include "service/httpserv/OpenFiles.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"

namespace qiro::service::httpserv {

namespace {

constexpr int32_t kMaxPort = 65535;

// File-system paths are UTF-8.
std::string PathBytes(const std::u16string& path) { return text::Utf16ToUtf8(path); }

}  // namespace

CommandServer::CommandServer(CommandServerEnv env) : env_(std::move(env)) {}

CommandServer::~CommandServer() { Stop(); }

void CommandServer::Log(std::u16string_view line) {
  if (env_.log) env_.log(1, line, true);
}

void CommandServer::Start(const ServiceSettings& settings) {
  if (!settings.HttpSupport) return;
  if (!window_) {
    window_ = std::make_shared<CommandWindow>(env_.versionUtf8, env_.handOverTimeoutMs);
    window_->beforeHandOver = env_.beforeHandOver;
  }
  // The budget outlives Stop, so a later Start goes on with the same one, while the window is made
  // anew.
  if (!budget_) budget_ = ConnectionBudget::ForThisProcess();
  if (!window_->Create()) {
    Log(Format(u"Command window not created, error %u", win32::GetLastError()));
    window_.reset();
    return;
  }
  if (settings.SSLSupport > 0 && PortInRange(u"HTTPS", settings.SSLPort)) {
    if (auto listener = CreateHttpsListener(settings)) StartListener(std::move(listener), settings.SSLPort);
  }
  // An HTTP port of 0 or below is passed over without a log line, which leaves PortInRange only
  // 65536 and above to reject here.
  if (settings.HttpPort >= 1 && PortInRange(u"HTTP", settings.HttpPort))
    StartListener(Listener::CreateHttp(window_, budget_), settings.HttpPort);
}

bool CommandServer::PortInRange(const char16_t* protocol, int32_t port) {
  if (port >= 0 && port <= kMaxPort) return true;
  Log(Format(u"%s listener not started: port %d is out of range", protocol, port));
  return false;
}

std::shared_ptr<Listener> CommandServer::CreateHttpsListener(const ServiceSettings& settings) {
  // Each name as resolved against the program folder, or as written when it
  // cannot be resolved (then it is not used).
  auto resolve = [&](const std::u16string& name, std::u16string& shown) -> std::string {
    shown = name;
    if (name.empty() || !env_.resolvePath) return {};
    auto path = env_.resolvePath(name);
    if (!path) return {};
    shown = *path;
    return PathBytes(*path);
  };
  // The shown names are kept apart from the paths, so that the log line can name a file even when
  // its path came out empty.
  std::u16string certShown, keyShown;
  std::string cert = resolve(settings.SSLCertFile, certShown);
  std::string key = resolve(settings.SSLCertKeyFile, keyShown);
  auto listener = Listener::CreateHttps(window_, cert, key, budget_);
  if (!listener)
    Log(Format(u"HTTPS listener not started: certificate file \"%s\" or key file \"%s\" cannot be used", certShown,
               keyShown));
  return listener;
}

void CommandServer::StartListener(std::shared_ptr<Listener> listener, int port) {
  int bound = listener->Bind(env_.bindAddress, port);
  if (bound < 0) {
    Log(Format(u"%s listener on port %d not started: the port cannot be bound", listener->ProtocolName(), port));
    return;
  }
  // Started only once the port is bound, so a failed bind leaves nothing to stop.
  listener->Start();
  Log(logmsg::ListenerLine(listener->ProtocolName(), bound));
  listeners_.push_back(std::move(listener));
}

void CommandServer::Stop() {
  // All listeners are told to stop before the first is waited for, so they wind down side by side.
  for (auto& listener : listeners_) listener->RequestStop();
  // A hand-over that waits for this thread is released now, so the threads
  // waited for below can no longer need it.
  if (window_) {
    window_->Destroy();
    window_.reset();
  }
  // One deadline serves all listeners: with the default 10000 ms, a first one that takes 7 s
  // leaves 3 s for the second. One that misses it is logged and dropped from the list all the
  // same.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env_.stopTimeoutMs);
  for (auto& listener : listeners_) {
    if (!listener->StopAndWait(deadline))
      Log(Format(u"%s listener on port %d did not stop within %u ms", listener->ProtocolName(), listener->port(),
                 env_.stopTimeoutMs));
  }
  listeners_.clear();
}

std::vector<int> CommandServer::Ports() const {
  std::vector<int> ports;
  for (const auto& listener : listeners_) ports.push_back(listener->port());
  return ports;
}

}  // namespace qiro::service::httpserv
