/*
 * Holds the event sinks connected to one interface of an object and calls them when an event
 * fires. Advise stores each sink with the apartment of the thread that connected it; FireRaw then
 * either calls the sinks directly or posts the call to those apartments, depending on the delivery
 * mode. A connection is shared between the table and queued calls, and its active flag stops calls
 * still waiting after Unadvise or destruction.
 */
#include "platform/com/ConnectionPoint.h"

#include <atomic>

#include "platform/com/Activation.h"
#include "platform/com/src/FaultsInternal.h"

namespace qiro::com {

struct ConnectionPoint::Connection {
  ComPtr<IUnknown> sink;  // the sink's interface of the point's IID
  ApartmentRef apartment;
  std::atomic<bool> active{true};
};

namespace {
// Depends on being called while a factory's CreateInstance runs: there a local or remote server
// context gives Apartment. Outside an activation the context is 0 and the point delivers inline.
Delivery DeliveryOfCreation() {
  return (CurrentCreationContext() & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) ? Delivery::Apartment
                                                                                   : Delivery::Inline;
}
}  // namespace

ConnectionPoint::ConnectionPoint(IUnknown* owner, const IID& iid, size_t maxConnections)
    : ConnectionPoint(owner, iid, DeliveryOfCreation(), maxConnections) {}

ConnectionPoint::ConnectionPoint(IUnknown* owner, const IID& iid, Delivery delivery, size_t maxConnections)
    : owner_(owner), iid_(iid), delivery_(delivery), maxConnections_(maxConnections) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IUnknown::kIid || iid == IConnectionPoint::kIid) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_->QueryInterface(IConnectionPointContainer::kIid, reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  if (HRESULT fault = detail::TakeAdviseFault(iid_); FAILED(fault)) return fault;
  auto connection = std::make_shared<Connection>();
  // The sink is asked before the lock is taken, since its code may call back into this point.
  if (FAILED(sink->QueryInterface(iid_, connection->sink.ReleaseAndGetVoidAddressOf())) || !connection->sink)
    return CONNECT_E_CANNOTCONNECT;
  connection->apartment = CurrentApartment();
  // Apartment delivery needs a queue to post to, so a thread without CoInitialize cannot connect.
  if (delivery_ == Delivery::Apartment && !connection->apartment) return CO_E_NOTINITIALIZED;
  std::lock_guard lock(mutex_);
  // Cookie 0 is never handed out, as it stands for failure here; after the counter wraps, numbers
  // still in use are skipped.
  if (connections_.size() >= maxConnections_) return CONNECT_E_ADVISELIMIT;
  while (nextCookie_ == 0 || connections_.count(nextCookie_)) ++nextCookie_;
  *cookie = nextCookie_++;
  connections_.emplace(*cookie, std::move(connection));
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  // Outlives the locked block, so the sink is released without the lock held.
  std::shared_ptr<Connection> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(cookie);
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    dropped = std::move(it->second);
    connections_.erase(it);
  }
  dropped->active = false;  // calls still queued for it are not delivered
  return S_OK;
}

size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void ConnectionPoint::UnadviseAll() {
  std::map<DWORD, std::shared_ptr<Connection>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(connections_);
  }
  for (auto& [cookie, connection] : dropped) connection->active = false;
}

HRESULT ConnectionPoint::FireRaw(std::function<void(IUnknown*)> call) {
  // The snapshot lets a sink call Advise or Unadvise from its handler without deadlock. A sink
  // removed during the round is skipped by the active test; one added waits for the next event.
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& [cookie, connection] : connections_) targets.push_back(connection);
  }
  HRESULT result = S_OK;
  for (auto& connection : targets) {
    if (delivery_ == Delivery::Inline) {
      if (connection->active) call(connection->sink.Get());
      continue;
    }
    bool posted = PostToApartment(connection->apartment, [connection, call] {
      if (connection->active) call(connection->sink.Get());
    });
    // One closed apartment does not stop the others. S_OK after posting means the calls were
    // queued, not that they ran.
    if (!posted) result = RPC_E_DISCONNECTED;
  }
  return result;
}

HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (ConnectionPoint* point : points) {
    if (point->Interface() == iid) {
      point->AddRef();
      *out = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace qiro::com
