// Server connections: connect, status and teardown.
#include "dabridge/ServerConnection.h"

#include "platform/com/Activation.h"
#include "platform/com/ComError.h"
#include "platform/com/Memory.h"

namespace qiro::opcda {

namespace {

const char16_t* StateName(DWORD state) {
  switch (state) {
    case OPC_STATUS_RUNNING: return u"OPC_STATUS_RUNNING";
    case OPC_STATUS_FAILED: return u"OPC_STATUS_FAILED";
    case OPC_STATUS_NOCONFIG: return u"OPC_STATUS_NOCONFIG";
    case OPC_STATUS_SUSPENDED: return u"OPC_STATUS_SUSPENDED";
    case OPC_STATUS_TEST: return u"OPC_STATUS_TEST";
    case OPC_STATUS_COMM_FAULT: return u"OPC_STATUS_COMM_FAULT";
    // An unlisted state has no name; QueryStatus then returns its number without logging it.
    default: return nullptr;
  }
}

// Calls GetStatus (raising on failure); logs the state's name; the record
// is freed. -1 when none came back.
int32_t QueryStatus(IOPCServer* server, const BridgeLog& log) {
  OPCSERVERSTATUS* status = nullptr;
  com::ThrowIfFailed(server->GetStatus(&status), IID_IOPCServer);
  if (!status) return -1;
  int32_t result = static_cast<int32_t>(status->dwServerState);
  if (const char16_t* name = StateName(status->dwServerState)) log.Log(Quoted(u"Server status: %s", name));
  // The vendor text is a separate allocation and must be freed while the record holding its
  // pointer still exists.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  return result;
}

}  // namespace

// Member order matters: groups_ receives a reference to server_, which is declared before it and
// thus outlives it. The lambdas capture this, so the object must stay at its address.
ServerConnection::ServerConnection(const BridgeLog& log, HostLookup host, DataChangeCallback callback,
                                   void* userPointer, int32_t readFromDevice)
    : log_(log),
      host_(std::move(host)),
      callback_(callback),
      userPointer_(userPointer),
      space_(log, [this](IUnknown* itf) { SetProxyBlanket(itf); }),
      groups_(
          log, [this](IUnknown* itf) { SetProxyBlanket(itf); }, server_, this, readFromDevice) {
  // Fixed at construction. The host may disappear later, which is why Connect tests both remote_
  // and the looked-up record.
  if (HostRecord* record = Host()) remote_ = record->remote() ? 1 : 0;
}

void ServerConnection::DeliverDataChange(DataChangeArgs& args) {
  DataChangeCallback callback = callback_;
  void* user = userPointer_;
  if (!callback) return;
  // A callback may disconnect this connection: it then ends after the call.
  ++inUse;
  // An exception from the callback must not reach the COM caller, nor skip the decrement below.
  try {
    callback(&args, user);
  } catch (...) {}
  // With no export running, inUse goes 0 to 1; if the callback disconnects, the count returns to 0
  // and the object is deleted here. Inside an export it goes 1 to 2 and back to 1, and the export
  // frees the object later. No member may be touched after this line.
  if (--inUse == 0 && doomed) delete this;
}

HostRecord* ServerConnection::Host() const { return host_ ? host_() : nullptr; }

void ServerConnection::SetProxyBlanket(IUnknown* itf) const {
  if (HostRecord* record = Host())
    record->SetProxyBlanket(itf);
  else
    SetDefaultProxyBlanket(itf);
}

bool ServerConnection::Connect(std::u16string_view progId) {
  progId_ = progId;
  log_.Log(Quoted(u"Processing connect to server: %s", progId_));
  bool connected = false;
  try {
    CLSID clsid{};
    // The runtime and the server's factory say what they did not find.
    com::ClearErrorDescription();
    HRESULT hr = CLSIDFromProgID(progId_.c_str(), &clsid);
    HostRecord* host = Host();
    // The local registry is asked first; the host's enumerated list is only the fallback for a
    // ProgID unknown here. The name must match exactly.
    if (FAILED(hr) && remote_ && host) {
      // Installed only on the remote machine: the class its server list named.
      const auto& ids = host->progIds();
      for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == progId_) {
          clsid = host->clsids()[i];
          hr = S_OK;
          break;
        }
      }
    }
    if (FAILED(hr)) {
      log_.LogHr(u"Get CLSID from ServerProgID failed: ", hr, com::TakeErrorDescription());
    } else {
      com::ClearErrorDescription();
      const char16_t* way = nullptr;
      if (remote_ && host) {
        MULTI_QI qi{&IID_IOPCServer, nullptr, S_OK};
        hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, host->serverInfo(), 1, &qi);
        // Taken whenever it came back: a rejected one is released by the teardown.
        server_.Attach(static_cast<IOPCServer*>(qi.pItf));
        way = u"Create remote server instance";
      } else {
        // An in-process server is tried first, and a separate local process only when that fails.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCServer,
                              server_.ReleaseAndGetVoidAddressOf());
        way = u"Create server instance: INPROC_SERVER";
        if (FAILED(hr)) {
          // Drops the text of the in-process attempt, so a logged description belongs to the last
          // attempt.
          com::ClearErrorDescription();
          hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                server_.ReleaseAndGetVoidAddressOf());
          way = u"Create server instance: LOCAL_SERVER";
        }
      }
      // Success codes other than S_OK count as failure too, as does a missing pointer.
      if (hr != S_OK || !server_) {
        // Stays null if the conversion fails; the log line then shows an empty class id.
        LPOLESTR text = nullptr;
        StringFromCLSID(clsid, &text);
        log_.LogHr(Quoted(u"CoCreateInstance for CLSID %s failed: ", text ? text : u""), hr,
                   com::TakeErrorDescription());
        CoTaskMemFree(text);
      } else {
        log_.Log(way);
        log_.Log(u"Connection successful");
        log_.Log(u"Get server status");
        // A failing GetStatus raises ComError, so the connect fails although the server object was
        // created. A call that succeeds without a record returns -1, which is ignored here.
        QueryStatus(server_.Get(), log_);
        connected = true;
      }
    }
  } catch (const com::ComError& e) {
    log_.LogComError(e);
    connected = false;
  }
  log_.Log(Quoted(u"Complete processing connect to server: %s", progId_));
  return connected;
}

int32_t ServerConnection::GetServerStatus() {
  log_.Log(Quoted(u"Processing get server status: %s", progId_));
  int32_t result = -1;
  // Without a server object, or after a COM error, the answer stays -1; otherwise it is the
  // server's raw state number.
  if (server_) {
    try {
      result = QueryStatus(server_.Get(), log_);
    } catch (const com::ComError& e) {
      log_.LogComError(e);
      result = -1;
    }
  }
  log_.Log(Quoted(u"Complete processing get server status: %s", progId_));
  return result;
}

}  // namespace qiro::opcda
