// Apartments: a thread that called CoInitialize(Ex) owns an apartment with a
// queue of incoming calls. Callbacks of local and remote servers are posted
// there and run on that thread while it waits in GetMessageW (through the
// message-loop hook of the platform layer) or while it is inside an outgoing
// call to a server. Window messages are not dispatched during outgoing calls.
#pragma once

#include <functional>
#include <memory>

#include "platform/com/ComTypes.h"

namespace qiro::com {

class Apartment;
using ApartmentRef = std::shared_ptr<Apartment>;
using IncomingCall = std::function<void()>;

// The calling thread's apartment; null before CoInitialize.
ApartmentRef CurrentApartment();
// The thread that owns the apartment (the platform layer's thread id).
uint32_t ApartmentThreadId(const ApartmentRef& apartment);

// Queues `call` to run on the apartment's thread and wakes that thread.
// False when the apartment is gone (its thread called CoUninitialize).
bool PostToApartment(const ApartmentRef& apartment, IncomingCall call);

// Runs the incoming calls queued for the calling thread's apartment,
// including any posted while they run; returns how many ran.
size_t PumpApartment();

// Marks the calling thread as being inside an outgoing call to a local or
// remote server. Simulated servers open one at the start of each method:
// callbacks the server posts during the call run before it returns, as the
// reply of a real call would let them.
class OutgoingCall {
 public:
  OutgoingCall();
  ~OutgoingCall();
  OutgoingCall(const OutgoingCall&) = delete;
  OutgoingCall& operator=(const OutgoingCall&) = delete;

  // Waits up to `timeoutMs` for `done`, running only incoming calls of the
  // apartment meanwhile (no window messages). True when `done` came true.
  bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs);
};

// True while the calling thread is inside an OutgoingCall.
bool InOutgoingCall();

}  // namespace qiro::com
