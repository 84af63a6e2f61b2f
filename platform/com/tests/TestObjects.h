// Small COM objects shared by the runtime's tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/com/Com.h"

namespace qiro::com::test {

// The callback interface of the test server.
struct ITickSink : IUnknown {
  static constexpr IID kIid{0x7A3C0001, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};
  using Base = IUnknown;
  virtual HRESULT OnTick(LONG value) = 0;
};

struct ITicker : IUnknown {
  static constexpr IID kIid{0x7A3C0002, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02}};
  using Base = IUnknown;
  // Fires OnTick(value) to every sink, from the calling thread.
  virtual HRESULT Tick(LONG value) = 0;
  // An outgoing call whose server fires OnTick(value) from its own thread
  // and answers once the callback has run.
  virtual HRESULT TickFromServerThread(LONG value) = 0;
};

// A server object with one connection point of ITickSink.
class Ticker final : public ComObject<ITicker, IConnectionPointContainer> {
 public:
  Ticker() : point_(static_cast<ITicker*>(this), ITickSink::kIid, 2) {}
  explicit Ticker(Delivery delivery) : point_(static_cast<ITicker*>(this), ITickSink::kIid, delivery, 2) {}

  HRESULT Tick(LONG value) override {
    return point_.Fire<ITickSink>([value](ITickSink* sink) { sink->OnTick(value); });
  }

  HRESULT TickFromServerThread(LONG value) override {
    OutgoingCall call;
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    std::thread server([&] {
      point_.Fire<ITickSink>([value, delivered](ITickSink* sink) {
        sink->OnTick(value);
        *delivered = true;
      });
    });
    server.join();
    bool ok = call.WaitFor([&] { return delivered->load(); }, 10000);
    return ok ? S_OK : RPC_E_DISCONNECTED;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    return FindConnectionPointIn({&point_}, iid, point);
  }

  ConnectionPoint& Point() { return point_; }

 private:
  ConnectionPoint point_;
};

// Counts the callbacks and the threads they ran on.
class TickSink final : public ComObject<ITickSink> {
 public:
  HRESULT OnTick(LONG value) override {
    ++calls;
    last = value;
    thread = std::this_thread::get_id();
    if (onTick) onTick(value);
    return S_OK;
  }
  std::atomic<int> calls{0};
  std::atomic<LONG> last{0};
  std::thread::id thread;
  std::function<void(LONG)> onTick;
};

// Makes Tickers and remembers how they were activated.
class TickerFactory final : public ComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    lastContext = CurrentCreationContext();
    auto ticker = Make<Ticker>();
    return ticker->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  DWORD lastContext = 0;
};

// Runs a CoInitialize'd scope.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace qiro::com::test
