/*
 * Receives the server's data changes and passes them to the connection as one DataChangeArgs. The
 * object counts its references, starting with the connection's own, and deletes itself when the
 * last one goes. After Detach, late calls still answer S_OK but deliver nothing.
 */
#include "dabridge/DataCallback.h"

namespace qiro::opcda {

HRESULT CDataCallback::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IOPCDataCallback) {
    *object = static_cast<IOPCDataCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CDataCallback::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG CDataCallback::Release() {
  int32_t left = --refs_;
  // Tests the value the decrement gave; reading refs_ again could meet another thread's change.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CDataCallback::OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                                    DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                                    FILETIME* pftTimeStamps, HRESULT* pErrors) {
  // Alive for the whole call, even when the caller's callback disconnects.
  AddRef();
  DataChangeTarget* connection = connection_;
  // A count of 0 may come with null arrays; from 1 up, a single missing array drops the whole
  // change.
  const bool arraysMissing = dwCount > 0 && (!phClientItems || !pvValues || !pwQualities || !pftTimeStamps || !pErrors);
  if (connection && !arraysMissing && connection->IsAsyncGroupHandle(hGroup)) {
    DataChangeArgs args{};  // zeroed: the unused bytes too
    args.transactionId = dwTransid;
    args.groupHandle = hGroup;
    args.masterQuality = hrMasterquality;
    args.masterError = hrMastererror;
    args.count = dwCount;
    // Borrowed from the server for the length of this call; nothing is copied here.
    args.clientHandles = phClientItems;
    args.values = pvValues;
    args.qualities = pwQualities;
    args.timeStamps = pftTimeStamps;
    args.errors = pErrors;
    connection->DeliverDataChange(args);
  }
  Release();
  return S_OK;
}

}  // namespace qiro::opcda
