// An in-memory map library: a root that opens scripted layers by path.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/layercfg/tests/FakeLayer.h"

namespace qiro::service::test {

// A layer whose alive test a test scripts.
class ScriptedLayer : public qiro::testing::FakeLayer {
 public:
  LONG state = -1;
  HRESULT stateResult = S_OK;
  HRESULT raw_GetState(LONG* out) override {
    if (FAILED(stateResult)) return stateResult;
    *out = state;
    return S_OK;
  }
};

class FakeGisRoot : public com::ComObject<IGisRoot> {
 public:
  std::map<std::u16string, com::ComPtr<ScriptedLayer>> layers;  // what OpenLayer finds
  std::vector<std::u16string> openedPaths;
  std::vector<LONG> options;

  int ChooseLayerFile(int, int, int, char16_t*, int, int) override { return 0; }
  HRESULT raw_OpenLayer(BSTR path, ILayer** layer) override {
    openedPaths.emplace_back(com::BstrView(path));
    auto it = layers.find(openedPaths.back());
    *layer = nullptr;
    if (it != layers.end() && it->second) {
      *layer = it->second.Get();
      (*layer)->AddRef();
    }
    return S_OK;
  }
  HRESULT raw_SetOption(LONG option) override {
    options.push_back(option);
    return S_OK;
  }
};

}  // namespace qiro::service::test
