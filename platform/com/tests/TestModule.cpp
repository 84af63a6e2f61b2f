// A shared object named by a class registry file in the activation tests.
#include "platform/com/Com.h"

namespace {

constexpr CLSID kModuleClass{0x7A3C0100, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x10}};

// A plain object the module hands out; it counts as a live object while held.
class ModuleObject final : public qiro::com::ComObject<IDispatch> {};

// The module's class object lives as long as the module (never unloaded).
class ModuleFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IUnknown::kIid && iid != IClassFactory::kIid) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return qiro::com::Make<ModuleObject>()->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

ModuleFactory gFactory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT QiroTestGetClassObject(REFCLSID clsid, REFIID iid,
                                                                                 void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != kModuleClass) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(iid, object);
}
