// Connection points: IConnectionPointContainer and IConnectionPoint, and a
// reusable connection point that objects embed as a member.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"

struct IConnectionPointContainer;
struct IEnumConnections;       // not offered: EnumConnections answers E_NOTIMPL
struct IEnumConnectionPoints;  // not offered: EnumConnectionPoints answers E_NOTIMPL

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  using Base = IUnknown;

  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  using Base = IUnknown;

  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;

namespace qiro::com {

// How calls reach the sinks of a connection point.
enum class Delivery {
  Inline,     // in-process object: the sink is called on the firing thread
  Apartment,  // local or remote object: posted to the advising thread's apartment
};

// A connection point embedded in its container object: its references are
// the container's (AddRef/Release go to `owner`), so it lives exactly as long
// as the container. Thread-safe. The delivery defaults to how the container
// was activated (see CurrentCreationContext in Activation.h).
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IUnknown* owner, const IID& iid, size_t maxConnections = SIZE_MAX);
  ConnectionPoint(IUnknown* owner, const IID& iid, Delivery delivery, size_t maxConnections = SIZE_MAX);
  ~ConnectionPoint();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // Queries the sink for the point's interface; cookies start at 1.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  const IID& Interface() const { return iid_; }
  Delivery GetDelivery() const { return delivery_; }
  size_t ConnectionCount() const;
  // Drops every connection (the container is going away or disconnecting).
  void UnadviseAll();

  // Calls `call(sink)` for every connected sink of interface I. Inline
  // delivery calls now; apartment delivery posts the call to each sink's
  // apartment, where it runs unless the connection was dropped meanwhile.
  // `call` must own what it uses (it may run later). Returns S_OK, or
  // RPC_E_DISCONNECTED when some sink's apartment is gone.
  template <class I, class F>
  HRESULT Fire(F call) {
    return FireRaw([call](IUnknown* sink) { call(static_cast<I*>(sink)); });
  }

 private:
  struct Connection;
  HRESULT FireRaw(std::function<void(IUnknown*)> call);

  IUnknown* owner_;
  IID iid_;
  Delivery delivery_;
  size_t maxConnections_;
  mutable std::mutex mutex_;
  std::map<DWORD, std::shared_ptr<Connection>> connections_;
  DWORD nextCookie_ = 1;
};

// FindConnectionPoint over the points of a container; never null entries.
HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID iid, IConnectionPoint** out);

}  // namespace qiro::com
