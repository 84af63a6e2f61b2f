// A stand-in for the OPC DA bridge library: the nine exports the service
// binds, each logging its call and answering what the test set. Built as
// libqirofakeda.so (and, without opcGetServerStatus, libqirofakedapartial.so).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dabridge/qiroopcda.h"

namespace qiro::fakeda {

struct FakeBridge {
  // "opcSubscribeItem(5, Plant.A, 1, 1000)": every call with its arguments
  // (the password shown as its length only).
  std::vector<std::string> calls;

  int32_t hostResult = 0;
  int32_t serverResult = 5;
  int32_t syncItemResult = 40;  // the next sync item handle; counts up
  int32_t statusResult = 1;
  int32_t readResult = -1;  // non-zero: success
  int32_t readValue = 0;    // handed out by a successful read
  uint16_t readVt = VT_I4;  // its type (any value: a bad one tests copy errors)
  uint16_t readQuality = 0xC0;
  FILETIME readTime{};

  // The callback and user pointer of the last opcConnectToServer.
  DataChangeCallback callback = nullptr;
  void* user = nullptr;
  // Runs inside opcSubscribeItem, as a server that sends first values at once.
  std::function<void(const std::u16string& itemId, int32_t clientHandle)> onSubscribe;

  LogCallback logCallback = nullptr;
  std::string logPrefix;

  void Reset() { *this = FakeBridge(); }
  // Calls starting with `name`.
  std::vector<std::string> CallsOf(const std::string& name) const;
};

FakeBridge& State();

}  // namespace qiro::fakeda
