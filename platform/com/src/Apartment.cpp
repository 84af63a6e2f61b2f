/*
 * Gives each initialised thread a queue of incoming calls that any thread may fill and only the
 * owner runs. PostToApartment adds a call and wakes the owner; PumpApartment drains the queue from
 * the message loop through PumpHook, or from an OutgoingCall while the thread waits for an answer.
 * A thread-local slot counts nested initialisations and outgoing calls. Closing the apartment
 * makes later posts fail instead of piling up.
 */
#include "platform/com/Apartment.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/src/ApartmentInternal.h"
#include "platform/win32/MessageLoopHook.h"

namespace qiro::com {

class Apartment {
 public:
  explicit Apartment(uint32_t thread) : threadId(thread) {}

  const uint32_t threadId;
  // Guards queue and closed together, so no call can slip in after CloseApartment has emptied the
  // queue.
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<IncomingCall> queue;
  bool closed = false;
};

namespace {

// The thread's apartment; closed when the thread ends without CoUninitialize.
struct ApartmentSlot {
  ApartmentRef apartment;
  int initCount = 0;
  int outgoingCalls = 0;
  ~ApartmentSlot() {
    if (apartment) detail::CloseApartment(apartment);
  }
};
thread_local ApartmentSlot tSlot;

bool PumpHook(void*) { return PumpApartment() > 0; }

}  // namespace

namespace detail {

void CloseApartment(const ApartmentRef& apartment) {
  // Declared outside the locked block: destroying a captured object may itself post to this
  // apartment, which would deadlock on the non-recursive mutex.
  std::deque<IncomingCall> dropped;
  {
    std::lock_guard lock(apartment->mutex);
    apartment->closed = true;
    dropped.swap(apartment->queue);
  }
  // `dropped` releases what the calls captured, outside the lock.
}

}  // namespace detail

ApartmentRef CurrentApartment() { return tSlot.apartment; }

uint32_t ApartmentThreadId(const ApartmentRef& apartment) { return apartment ? apartment->threadId : 0; }

bool PostToApartment(const ApartmentRef& apartment, IncomingCall call) {
  if (!apartment) return false;
  {
    std::lock_guard lock(apartment->mutex);
    if (apartment->closed) return false;
    apartment->queue.push_back(std::move(call));
  }
  apartment->posted.notify_all();
  win32::WakeThreadQueue(apartment->threadId);
  return true;
}

size_t PumpApartment() {
  // The local reference keeps the apartment alive if a call runs CoUninitialize. Calls are taken
  // one at a time and run without the lock, so they may post or pump again themselves.
  ApartmentRef apartment = tSlot.apartment;
  if (!apartment) return 0;
  size_t ran = 0;
  for (;;) {
    IncomingCall call;
    {
      std::lock_guard lock(apartment->mutex);
      if (apartment->queue.empty()) break;
      call = std::move(apartment->queue.front());
      apartment->queue.pop_front();
    }
    try {
      call();
    } catch (...) {
      // A failing callback is the server's business; it must not unwind
      // through the caller's message loop.
    }
    ++ran;
  }
  return ran;
}

OutgoingCall::OutgoingCall() { ++tSlot.outgoingCalls; }

OutgoingCall::~OutgoingCall() {
  // Pumped before the count drops, so callbacks run here still see InOutgoingCall() as true.
  PumpApartment();
  --tSlot.outgoingCalls;
}

bool OutgoingCall::WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A timeout of 0 still pumps once and tests done once; the largest DWORD, 4294967295 ms, is a
  // wait of about 49.7 days.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ApartmentRef apartment = tSlot.apartment;
  for (;;) {
    PumpApartment();
    if (done()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    // `done` may turn true without a post; look again at least every 10 ms.
    auto until = std::min(deadline, now + std::chrono::milliseconds(10));
    if (apartment) {
      std::unique_lock lock(apartment->mutex);
      apartment->posted.wait_until(lock, until, [&] { return !apartment->queue.empty(); });
    } else {
      std::this_thread::sleep_until(until);
    }
  }
}

bool InOutgoingCall() { return tSlot.outgoingCalls > 0; }

}  // namespace qiro::com

HRESULT CoInitializeEx(void*, DWORD coinit) {
  using namespace qiro::com;
  bool apartmentThreaded = (coinit & COINIT_APARTMENTTHREADED) != 0;
  // S_OK and S_FALSE each need a matching CoUninitialize; RPC_E_CHANGED_MODE adds nothing to the
  // count.
  if (tSlot.apartment) {
    if (!apartmentThreaded) return RPC_E_CHANGED_MODE;
    ++tSlot.initCount;
    return S_FALSE;
  }
  if (!apartmentThreaded) return E_NOTIMPL;  // only single-threaded apartments exist here
  tSlot.apartment = std::make_shared<Apartment>(qiro::win32::GetCurrentThreadId());
  tSlot.initCount = 1;
  qiro::win32::SetThreadPumpHook(&PumpHook, nullptr);
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  using namespace qiro::com;
  if (!tSlot.apartment || --tSlot.initCount > 0) return;
  qiro::win32::SetThreadPumpHook(nullptr, nullptr);
  detail::CloseApartment(tSlot.apartment);
  tSlot.apartment.reset();
}
