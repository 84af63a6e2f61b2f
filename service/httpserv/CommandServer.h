// The command server: up to two listeners (HTTPS and plain HTTP) that hand
// every GET to the command window of the loop thread. Start and Stop run on
// the loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/ServiceSettings.h"

namespace qiro::service::httpserv {

class CommandWindow;
class ConnectionBudget;
class Listener;

// What the server needs from the service.
struct CommandServerEnv {
  // A daily-log line: level, text, flush.
  std::function<void(uint16_t, std::u16string_view, bool)> log;
  // A settings file name resolved against the program folder; none when it
  // cannot be resolved.
  std::function<std::optional<std::u16string>(std::u16string_view)> resolvePath;
  std::string versionUtf8;               // the "version" of every reply
  std::string bindAddress = "0.0.0.0";   // every IPv4 interface
  unsigned handOverTimeoutMs = 5000;     // then 503
  unsigned stopTimeoutMs = 10000;        // all listeners together
  std::function<void()> beforeHandOver;  // tests
};

class CommandServer {
 public:
  explicit CommandServer(CommandServerEnv env);
  ~CommandServer();
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // Starts the listeners the settings ask for (nothing unless HttpSupport).
  void Start(const ServiceSettings& settings);
  // Stops the listeners, closes the command window and waits for the
  // listener threads within the stop bound. Does nothing when stopped.
  void Stop();

  // The ports being served, HTTPS first.
  std::vector<int> Ports() const;

 private:
  void StartListener(std::shared_ptr<Listener> listener, int port);
  std::shared_ptr<Listener> CreateHttpsListener(const ServiceSettings& settings);
  bool PortInRange(const char16_t* protocol, int32_t port);
  void Log(std::u16string_view line);

  CommandServerEnv env_;
  std::shared_ptr<CommandWindow> window_;
  std::shared_ptr<ConnectionBudget> budget_;
  std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace qiro::service::httpserv
