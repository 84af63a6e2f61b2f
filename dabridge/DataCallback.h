// The connection's data-change sink: IOPCDataCallback, handing each data
// change to the caller's DataChangeCallback.
#pragma once

#include <atomic>

#include "common/opcda/OpcDa.h"
#include "dabridge/qiroopcda.h"

namespace qiro::opcda {

// Where the sink hands the data changes of a connection's groups.
class DataChangeTarget {
 public:
  virtual bool IsAsyncGroupHandle(OPCHANDLE handle) const = 0;
  virtual void DeliverDataChange(DataChangeArgs& args) = 0;

 protected:
  ~DataChangeTarget() = default;
};

class CDataCallback final : public IOPCDataCallback {
 public:
  explicit CDataCallback(DataChangeTarget* connection) : connection_(connection) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnDataChange(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror, DWORD dwCount,
                       OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps,
                       HRESULT* pErrors) override;
  HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                         HRESULT*) override {
    return S_OK;
  }
  HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

  // The connection's teardown: later calls do nothing.
  void Detach() { connection_ = nullptr; }

 private:
  ~CDataCallback() = default;

  std::atomic<int32_t> refs_{1};  // the connection's reference
  DataChangeTarget* connection_;
};

}  // namespace qiro::opcda
