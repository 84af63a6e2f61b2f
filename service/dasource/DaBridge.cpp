/*
 * Loads the bridge library at first use and forwards calls through function pointers looked up by
 * name. Each forwarding method goes through Bind, which remembers success and failure alike until
 * Unload resets the state. Text arguments are copied into temporary BSTRs that live for one call.
 */
#include "service/dasource/DaBridge.h"

#include <string.h>

#include <utility>

#include "common/helpers/LibraryLoader.h"
#include "platform/com/Memory.h"
#include "platform/win32/Modules.h"

namespace qiro::service {
namespace {

// A temporary BSTR for one call; `secret` wipes the text before it is freed.
class TempBstr {
 public:
  explicit TempBstr(std::u16string_view text, bool secret = false) : s_(com::AllocBstr(text)), secret_(secret) {}
  ~TempBstr() {
    // The length is in bytes, so both halves of each UTF-16 unit are wiped; a plain memset just
    // before the free could be optimised away.
    if (secret_ && s_) explicit_bzero(s_, SysStringByteLen(s_));
    SysFreeString(s_);
  }
  TempBstr(const TempBstr&) = delete;
  TempBstr& operator=(const TempBstr&) = delete;
  // A null BSTR reads as empty text, so the bridge is still handed a valid pointer.
  const char16_t* Get() const { return s_ ? s_ : u""; }

 private:
  BSTR s_;
  bool secret_;
};

// Fn is deduced from the field passed in, so the cast takes on that field's signature. Pairing a
// name with the wrong field of Exports would compile and go wrong only at the call.
template <class Fn>
bool Find(win32::HMODULE module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(win32::GetProcAddress(module, name));
  return fn != nullptr;
}

}  // namespace

// An empty loader is replaced here, so Bind can call loader_ without testing it; calling an empty
// std::function throws.
DaBridge::DaBridge(std::u16string fileName, Loader loader)
    : fileName_(std::move(fileName)), loader_(loader ? std::move(loader) : Loader(&LoadModuleLibrary)) {}

// The library is left loaded: the process is ending, and its connections
// may still be held by records that outlive this object.
DaBridge::~DaBridge() = default;

bool DaBridge::Bind() {
  if (state_ == kBound) return true;
  if (state_ == kFailed) return false;
  module_ = loader_(fileName_);
  if (!module_) {
    state_ = kFailed;
    return false;
  }
  if (!LookUpExports()) {
    // A partial lookup counts as a failure: the pointers already found are cleared along with the
    // library, so none is left pointing into unmapped code.
    win32::FreeLibrary(std::exchange(module_, nullptr));
    fn_ = {};
    state_ = kFailed;
    return false;
  }
  state_ = kBound;
  return true;
}

bool DaBridge::LookUpExports() {
  return Find(module_, "opcConnectToHost", fn_.connectToHost) &&
         Find(module_, "opcConnectToServer", fn_.connectToServer) &&
         Find(module_, "opcSubscribeItem", fn_.subscribeItem) && Find(module_, "opcAddSyncItem", fn_.addSyncItem) &&
         Find(module_, "opcReadItemValue", fn_.readItemValue) &&
         Find(module_, "opcGetServerStatus", fn_.getServerStatus) &&
         Find(module_, "opcDisconnectServer", fn_.disconnectServer) &&
         Find(module_, "opcDisconnectServers", fn_.disconnectServers) &&
         Find(module_, "setLogCallback", fn_.logCallback);
}

// Going back to kNotTried also lifts an earlier failure, so the next call attempts the load
// afresh.
void DaBridge::Unload() {
  if (module_) win32::FreeLibrary(std::exchange(module_, nullptr));
  fn_ = {};
  state_ = kNotTried;
}

int32_t DaBridge::ConnectToHost(bool remote, std::u16string_view host, std::u16string_view domain,
                                std::u16string_view userName, std::u16string_view password) {
  if (!Bind()) return -1;
  // The password is the one copy that is wiped. The temporaries are destroyed after the return
  // expression is evaluated, so their pointers hold for the whole call.
  TempBstr h(host), d(domain), u(userName), p(password, true);
  return fn_.connectToHost(remote ? 1 : 0, h.Get(), d.Get(), u.Get(), p.Get());
}

int32_t DaBridge::ConnectToServer(int32_t host, std::u16string_view progId, DataChangeCallback callback, void* user,
                                  int32_t readFromDevice) {
  if (!Bind()) return -1;
  TempBstr p(progId);
  return fn_.connectToServer(host, p.Get(), callback, user, readFromDevice);
}

int32_t DaBridge::SubscribeItem(int32_t slot, std::u16string_view itemId, int32_t clientHandle, int32_t updateRateMs) {
  if (!Bind()) return -1;
  TempBstr item(itemId);
  return fn_.subscribeItem(slot, item.Get(), clientHandle, updateRateMs);
}

int32_t DaBridge::AddSyncItem(int32_t slot, std::u16string_view itemId, int32_t clientHandle) {
  if (!Bind()) return -1;
  TempBstr item(itemId);
  return fn_.addSyncItem(slot, item.Get(), clientHandle);
}

int32_t DaBridge::ReadItemValue(int32_t slot, int32_t itemHandle, OPCITEMSTATE* state) {
  return Bind() ? fn_.readItemValue(slot, itemHandle, state) : 0;
}

int32_t DaBridge::GetServerStatus(int32_t slot) { return Bind() ? fn_.getServerStatus(slot) : 0; }

void DaBridge::DisconnectServer(int32_t slot) {
  if (Bind()) fn_.disconnectServer(slot);
}

void DaBridge::DisconnectServers() {
  if (Bind()) fn_.disconnectServers();
}

void DaBridge::SetLogCallback(LogCallback callback, void* context, const char* prefix) {
  if (Bind()) fn_.logCallback(callback, context, prefix);
}

}  // namespace qiro::service
