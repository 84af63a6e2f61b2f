// Test fixture and client-side helpers for driving the simulated servers
// through their COM interfaces, as a client would.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/opcda/OpcDa.h"
#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Enum.h"
#include "platform/com/LiveCounters.h"
#include "standins/opcda-sim/Simulator.h"

namespace qiro::opcdasim::testing {

using com::ComPtr;

// One item of a callback, as the sink saw it.
struct SeenItem {
  OPCHANDLE hClient = 0;
  com::Variant value;
  WORD quality = 0;
  uint64_t timeStamp = 0;
  HRESULT error = S_OK;
};

struct SeenCall {
  std::string kind;  // "OnDataChange", "OnReadComplete"
  uint32_t threadId = 0;
  DWORD transactionId = 0;
  OPCHANDLE groupHandle = 0;
  HRESULT masterQuality = S_OK;
  HRESULT masterError = S_OK;
  std::vector<SeenItem> items;
};

// A client's IOPCDataCallback that records what arrives and on which thread.
class RecordingSink final : public com::ComObject<IOPCDataCallback> {
 public:
  HRESULT OnDataChange(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count, OPCHANDLE* handles,
                       VARIANT* values, WORD* qualities, FILETIME* stamps, HRESULT* errors) override;
  HRESULT OnReadComplete(DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
                         OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps,
                         HRESULT* errors) override;
  HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

  std::vector<SeenCall> calls;

 private:
  void Record(const char* kind, DWORD transid, OPCHANDLE group, HRESULT quality, HRESULT error, DWORD count,
              OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* stamps, HRESULT* errors);
};

// Loads the plant configuration; checks that every simulator object and
// every runtime resource is given back by the end of each test.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Simulator& sim() { return Simulator::Instance(); }
  // CoCreateInstance by ProgID on this machine.
  ComPtr<IOPCServer> Connect(const std::u16string& progId, DWORD context = CLSCTX_LOCAL_SERVER);
  // Runs the thread's message loop (which runs the apartment's incoming
  // calls) until nothing is left.
  static void Pump();

  struct Group {
    ComPtr<IOPCGroupStateMgt> state;
    OPCHANDLE hServer = 0;
    DWORD revisedRate = 0;
    HRESULT hr = E_FAIL;
  };
  static Group AddGroup(IOPCServer* server, const std::u16string& name, bool active, DWORD rate, OPCHANDLE hClient = 1);
  // Adds items; returns their server handles (0 for a refused item).
  static std::vector<OPCHANDLE> AddItems(IUnknown* group, const std::vector<std::u16string>& ids,
                                         OPCHANDLE firstClientHandle = 100, HRESULT* hr = nullptr);
  // Advises `sink` on the group's IOPCDataCallback point; returns the cookie.
  static DWORD Advise(IUnknown* group, IUnknown* sink, ComPtr<IConnectionPoint>* point);
  // Every string an enumerator hands out, freed again.
  static std::vector<std::u16string> Drain(IEnumString* e);

 private:
  com::LiveCounts baseline_;
};

}  // namespace qiro::opcdasim::testing
