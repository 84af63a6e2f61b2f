/*
 * Keeps two lists of faults to simulate, one for activations and one for advises. The Inject
 * functions append entries, the Take functions in detail consume them through one shared search,
 * and one mutex guards both lists, which live in a single table built on first use.
 */
#include "platform/com/Faults.h"

#include <mutex>
#include <vector>

#include "platform/com/src/FaultsInternal.h"

namespace qiro::com {
namespace {

struct Fault {
  GUID target;
  HRESULT hr;
  int times;
};

struct FaultTable {
  std::mutex mutex;
  std::vector<Fault> activation;
  std::vector<Fault> advise;
};

FaultTable& Faults() {
  static FaultTable table;
  return table;
}

// The oldest matching entry wins, and GUID_NULL as target matches everything. With times 2, the
// first call leaves 1 and the second erases the entry; a negative count never runs down.
HRESULT Take(std::vector<Fault>& list, const GUID& target) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->target != GUID_NULL && it->target != target) continue;
    HRESULT hr = it->hr;
    if (it->times > 0 && --it->times == 0) list.erase(it);
    return hr;
  }
  return S_OK;
}

}  // namespace

void InjectActivationFault(const CLSID& clsid, HRESULT hr, int times) {
  // Take would treat a stored 0 as endless.
  if (times == 0) return;
  std::lock_guard lock(Faults().mutex);
  Faults().activation.push_back({clsid, hr, times});
}

void InjectAdviseFault(const IID& iid, HRESULT hr, int times) {
  if (times == 0) return;
  std::lock_guard lock(Faults().mutex);
  Faults().advise.push_back({iid, hr, times});
}

void ClearInjectedFaults() {
  std::lock_guard lock(Faults().mutex);
  Faults().activation.clear();
  Faults().advise.clear();
}

namespace detail {

HRESULT TakeActivationFault(const CLSID& clsid) {
  std::lock_guard lock(Faults().mutex);
  return Take(Faults().activation, clsid);
}

HRESULT TakeAdviseFault(const IID& iid) {
  std::lock_guard lock(Faults().mutex);
  return Take(Faults().advise, iid);
}

}  // namespace detail
}  // namespace qiro::com
