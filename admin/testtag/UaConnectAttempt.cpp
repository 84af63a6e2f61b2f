/*
 * Runs a blocking session open on a detached thread and hands the client back through a state
 * block that thread and owner share. The lock decides who gets the client: whichever of connect
 * end and destruction comes second deletes it, unless TakeClient took it first.
 */
#include "admin/testtag/UaConnectAttempt.h"

#include <mutex>
#include <thread>

namespace qiro::admin {

struct UaConnectAttempt::Shared {
  std::mutex lock;
  std::unique_ptr<opcua::Client> client;
  opcua::StatusCode status;
  bool ended = false;
  bool abandoned = false;
  std::function<void()> onEnded;
};

UaConnectAttempt::UaConnectAttempt(std::unique_ptr<opcua::Client> client, OpcUaConnection connection,
                                   std::function<void()> ended)
    : shared_(std::make_shared<Shared>()) {
  shared_->client = std::move(client);
  shared_->onEnded = std::move(ended);
  // The thread owns its share, so an abandoned attempt ends on its own.
  std::thread([shared = shared_, connection = std::move(connection)] {
    // Runs without the lock, so Ended and the destructor do not wait for the connect.
    const opcua::StatusCode status = OpenOpcUaSession(*shared->client, connection);
    std::unique_ptr<opcua::Client> orphan;
    {
      // The callback runs under this lock, so it must not call Ended or TakeClient, which would
      // deadlock. In return, none runs after the destructor finishes.
      std::lock_guard held(shared->lock);
      shared->status = status;
      shared->ended = true;
      if (shared->abandoned)
        orphan = std::move(shared->client);
      else if (shared->onEnded)
        shared->onEnded();
    }
    // Deleting disconnects, which may log: not under the lock.
    orphan.reset();
  }).detach();
}

UaConnectAttempt::~UaConnectAttempt() {
  // Declared outside the locked block so that the client is deleted after the lock is released.
  std::unique_ptr<opcua::Client> client;
  {
    std::lock_guard held(shared_->lock);
    shared_->abandoned = true;
    shared_->onEnded = nullptr;
    if (shared_->ended) client = std::move(shared_->client);
  }
}

bool UaConnectAttempt::Ended() const {
  std::lock_guard held(shared_->lock);
  return shared_->ended;
}

std::unique_ptr<opcua::Client> UaConnectAttempt::TakeClient(opcua::StatusCode& status) {
  std::lock_guard held(shared_->lock);
  // Before the end, status is left untouched; a second take returns null.
  if (!shared_->ended) return nullptr;
  status = shared_->status;
  return std::move(shared_->client);
}

}  // namespace qiro::admin
