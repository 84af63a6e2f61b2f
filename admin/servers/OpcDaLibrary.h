// The administrator's binding of the OPC DA bridge library: loaded from the
// program folder on first use, 22 exports bound by name, its log lines sent
// to the main frame's log bar. The OPC DA page unloads it when it goes, so
// the next use loads it afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "admin/servers/FrameMessages.h"
#include "dabridge/qiroopcda.h"
#include "platform/mfc/Types.h"
#include "platform/win32/Types.h"

namespace qiro::admin {

// Every export but getVersion.
struct OpcDaExports {
  decltype(&opcConnectToHost) ConnectToHost = nullptr;
  decltype(&opcGetServerListCount) GetServerListCount = nullptr;
  decltype(&opcGetServerListItem) GetServerListItem = nullptr;
  decltype(&opcConnectToServer) ConnectToServer = nullptr;
  decltype(&opcGetServerStatus) GetServerStatus = nullptr;
  decltype(&opcDisconnectServers) DisconnectServers = nullptr;
  decltype(&opcDisconnectServer) DisconnectServer = nullptr;
  decltype(&opcLoadAddressSpace) LoadAddressSpace = nullptr;
  decltype(&opcGetItemsCount) GetItemsCount = nullptr;
  decltype(&opcGetItemName) GetItemName = nullptr;
  decltype(&opcSubscribeItem) SubscribeItem = nullptr;
  decltype(&opcGetItemProperties) GetItemProperties = nullptr;
  decltype(&opcGetItemPropCount) GetItemPropCount = nullptr;
  decltype(&opcGetItemPropId) GetItemPropId = nullptr;
  decltype(&opcGetItemPropDescription) GetItemPropDescription = nullptr;
  decltype(&opcGetItemPropValue) GetItemPropValue = nullptr;
  decltype(&opcGetTreeAddressSpace) GetTreeAddressSpace = nullptr;
  decltype(&::setLogCallback) SetLogCallback = nullptr;
  decltype(&opcUseTagProperties) UseTagProperties = nullptr;
  decltype(&opcAddSyncItem) AddSyncItem = nullptr;
  decltype(&opcReadItemValue) ReadItemValue = nullptr;
  decltype(&opcRefreshAsyncGroups) RefreshAsyncGroups = nullptr;
};

// Binding states.
inline constexpr uint8_t kOpcDaNotTried = 0;
inline constexpr uint8_t kOpcDaBound = 1;
inline constexpr uint8_t kOpcDaFailed = 255;

// 1 bound, 0 not available (a failed load or a missing export is not tried
// again until UnbindOPCDALibrary).
int BindOPCDALibrary();
// The bound exports; valid while BindOPCDALibrary answers 1.
const OpcDaExports& OpcDa();
uint8_t OpcDaBindingState();
// Disconnects what is still connected, frees the library, state 0.
void UnbindOPCDALibrary();

// How the library is reached; tests replace it.
struct OpcDaModuleAccess {
  std::function<win32::HMODULE(std::u16string_view fileName)> Load;
  std::function<void*(win32::HMODULE module, const char* name)> Find;
  std::function<void(win32::HMODULE module)> Free;
};
// An empty access restores the real one (LoadModuleLibrary, dlsym, dlclose).
void SetOpcDaModuleAccess(OpcDaModuleAccess access);

// "[OPC DA] yyyy-mm-dd hh:mm:ss" followed by the library's line unchanged.
std::u16string FormatOPCDALogLine(const win32::SYSTEMTIME& localTime, std::u16string_view line);
// The library's log callback: the line, stamped with the local time, to
// the window `context` (the main frame) as WM_LOGLINE; nothing without one.
void OPCDALogToFrame(const char16_t* line, void* context);

}  // namespace qiro::admin
