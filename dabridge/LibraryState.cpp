/*
 * Hands out numbered slots for hosts and server connections and owns what is in them. A caller
 * first gets a host number from ConnectToHost, then passes it to ConnectToServer; both return the
 * slot index, or -1 when no slot is free. A connection keeps the host's number rather than a
 * pointer and looks the record up through Host. Disconnecting empties the slot at once, though a
 * connection still in use lives on until its last use ends.
 */
#include "dabridge/LibraryState.h"

#include <algorithm>

#include "dabridge/HostRecord.h"
#include "dabridge/ServerConnection.h"

namespace qiro::opcda {

namespace {

LibraryState* table = nullptr;  // the one state table

}  // namespace

LibraryState& LibraryState::Instance() {
  if (!table) table = new LibraryState;
  return *table;
}

void LibraryState::Free() {
  delete table;
  table = nullptr;
}

HostRecord* LibraryState::Host(int32_t number) const {
  // The cast folds both range checks into one: -1 becomes 4294967295, which is not below 256.
  if (static_cast<uint32_t>(number) >= kSlotCount) return nullptr;
  return hosts_[number].get();
}

ServerConnection* LibraryState::Server(int32_t number) const {
  if (static_cast<uint32_t>(number) >= kSlotCount) return nullptr;
  return servers_[number].get();
}

bool LibraryState::AnyConnection() const {
  return std::any_of(servers_.begin(), servers_.end(), [](const auto& s) { return s != nullptr; }) ||
         std::any_of(hosts_.begin(), hosts_.end(), [](const auto& h) { return h != nullptr; });
}

int32_t LibraryState::ConnectToHost(int32_t remote, std::u16string_view host, std::u16string_view domain,
                                    std::u16string_view user, std::u16string_view password) {
  // An identical host gets its existing number back, without a second enumeration.
  for (int i = 0; i < kSlotCount; ++i) {
    if (hosts_[i] && hosts_[i]->Matches(remote, host, domain, user, password)) return i;
  }
  auto free = std::find(hosts_.begin(), hosts_.end(), nullptr);
  if (free == hosts_.end()) return -1;
  auto record = std::make_unique<HostRecord>(log_, remote, std::u16string(host), std::u16string(domain),
                                             std::u16string(user), std::u16string(password));
  // The result is not checked: a host whose list could not be read still takes a slot.
  record->RetrieveServerList();
  *free = std::move(record);
  return static_cast<int32_t>(free - hosts_.begin());
}

int32_t LibraryState::ConnectToServer(int32_t host, std::u16string_view progId, DataChangeCallback callback,
                                      void* userPointer, int32_t readFromDevice) {
  if (static_cast<uint32_t>(host) >= kSlotCount) return -1;
  auto free = std::find(servers_.begin(), servers_.end(), nullptr);
  if (free == servers_.end()) return -1;
  auto connection = std::make_unique<ServerConnection>(
      log_, [this, host] { return Host(host); }, callback, userPointer, readFromDevice);
  if (!connection->Connect(progId)) return -1;  // torn down here; the slot stays free
  *free = std::move(connection);
  return static_cast<int32_t>(free - servers_.begin());
}

void LibraryState::DisconnectServer(int32_t number) {
  if (!Server(number)) return;
  // The slot is emptied before the teardown runs, so a nested call with the same number finds null
  // and returns.
  std::unique_ptr<ServerConnection> connection = std::move(servers_[number]);
  if (connection->inUse > 0) {
    // An export on this connection is still running further up the stack
    // (a callback disconnected it); it frees the connection when it ends.
    connection->doomed = true;
    connection.release();
  }
}

void LibraryState::DisconnectAll() {
  // Connections go first, so one torn down here can still look up its host record.
  for (int i = 0; i < kSlotCount; ++i) DisconnectServer(i);
  for (auto& host : hosts_) host.reset();  // Clear wipes the password
}

}  // namespace qiro::opcda
