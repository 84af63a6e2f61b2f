// The service's binding of the OPC DA bridge library: loaded from the
// program folder at the first need, nine exports looked up by name, and a
// failed binding never tried again in this run.
//
// Each call binds first; a call that cannot be made counts as failed (-1 for
// a host, a slot or a handle, 0 for a read or a status).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dabridge/qiroopcda.h"
#include "platform/win32/Types.h"

namespace qiro::service {

class DaBridge {
 public:
  // Binding states.
  static constexpr uint8_t kNotTried = 0;
  static constexpr uint8_t kBound = 1;
  static constexpr uint8_t kFailed = 255;

  using Loader = std::function<win32::HMODULE(std::u16string_view fileName)>;

  // `fileName` as the loader maps it ("qiroopcda.dll" -> libqiroopcda.so);
  // the loader defaults to LoadModuleLibrary.
  explicit DaBridge(std::u16string fileName = u"qiroopcda.dll", Loader loader = {});
  ~DaBridge();
  DaBridge(const DaBridge&) = delete;
  DaBridge& operator=(const DaBridge&) = delete;

  // BindDaHelper: true when the library is bound, loading it at the first call.
  bool Bind();
  bool IsBound() const { return state_ == kBound; }
  uint8_t state() const { return state_; }
  // Frees the library; the next Bind loads it again.
  void Unload();

  int32_t ConnectToHost(bool remote, std::u16string_view host, std::u16string_view domain, std::u16string_view userName,
                        std::u16string_view password);
  int32_t ConnectToServer(int32_t host, std::u16string_view progId, DataChangeCallback callback, void* user,
                          int32_t readFromDevice);
  int32_t SubscribeItem(int32_t slot, std::u16string_view itemId, int32_t clientHandle, int32_t updateRateMs);
  int32_t AddSyncItem(int32_t slot, std::u16string_view itemId, int32_t clientHandle);
  // Non-zero: `state` holds the value, quality and time stamp.
  int32_t ReadItemValue(int32_t slot, int32_t itemHandle, OPCITEMSTATE* state);
  int32_t GetServerStatus(int32_t slot);  // 1: running
  void DisconnectServer(int32_t slot);
  void DisconnectServers();
  void SetLogCallback(LogCallback callback, void* context, const char* prefix);

 private:
  struct Exports {
    decltype(&opcConnectToHost) connectToHost = nullptr;
    decltype(&opcConnectToServer) connectToServer = nullptr;
    decltype(&opcSubscribeItem) subscribeItem = nullptr;
    decltype(&opcAddSyncItem) addSyncItem = nullptr;
    decltype(&opcReadItemValue) readItemValue = nullptr;
    decltype(&opcGetServerStatus) getServerStatus = nullptr;
    decltype(&opcDisconnectServer) disconnectServer = nullptr;
    decltype(&opcDisconnectServers) disconnectServers = nullptr;
    decltype(&::setLogCallback) logCallback = nullptr;
  };
  bool LookUpExports();

  std::u16string fileName_;
  Loader loader_;
  uint8_t state_ = kNotTried;
  win32::HMODULE module_ = nullptr;
  Exports fn_;
};

}  // namespace qiro::service
