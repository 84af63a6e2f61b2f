// qiroopcda: the OPC DA bridge library. Both programs load it at run time
// (libqiroopcda.so) and reach it only through these 23 functions. Hosts and
// server connections are numbered slots 0..255; strings are UTF-16 and are
// copied; the callbacks run on the caller's thread (inside exports or while
// it pumps messages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/doc/ConfigNode.h"
#include "common/opcda/OpcDa.h"

extern "C" {

// `line` is valid only during the call.
typedef void (*LogCallback)(const char16_t* line, void* context);

// One data change as the server sent it. The record and every array are
// valid only during the callback; a callback that keeps a value copies it.
struct DataChangeArgs {
  uint32_t transactionId;  // 100 for answers to opcRefreshAsyncGroups
  uint32_t groupHandle;    // the group's number n
  int32_t masterQuality;
  int32_t masterError;
  uint32_t count;
  uint32_t unused;  // always 0
  uint32_t* clientHandles;
  VARIANT* values;
  uint16_t* qualities;
  FILETIME* timeStamps;
  HRESULT* errors;
};
static_assert(sizeof(DataChangeArgs) == 64);
static_assert(offsetof(DataChangeArgs, transactionId) == 0 && offsetof(DataChangeArgs, groupHandle) == 4 &&
              offsetof(DataChangeArgs, masterQuality) == 8 && offsetof(DataChangeArgs, masterError) == 12 &&
              offsetof(DataChangeArgs, count) == 16 && offsetof(DataChangeArgs, clientHandles) == 24 &&
              offsetof(DataChangeArgs, values) == 32 && offsetof(DataChangeArgs, qualities) == 40 &&
              offsetof(DataChangeArgs, timeStamps) == 48 && offsetof(DataChangeArgs, errors) == 56);

typedef void (*DataChangeCallback)(DataChangeArgs* args, void* userPointer);

// ordinal 1..23
int32_t opcConnectToHost(int32_t remote, const char16_t* host, const char16_t* domain, const char16_t* userName,
                         const char16_t* password);
int32_t opcGetServerListCount(int32_t host);
int32_t opcGetServerListItem(int32_t host, int32_t index, BSTR* progId);  // -1 written, 0 not
int32_t opcConnectToServer(int32_t host, const char16_t* progId, DataChangeCallback callback, void* userPointer,
                           int32_t readFromDevice);
int32_t opcDisconnectServers(void);
int32_t opcDisconnectServer(int32_t server);
int32_t opcLoadAddressSpace(int32_t server);
int32_t opcGetItemsCount(int32_t server);
int32_t opcGetItemName(int32_t server, int32_t index, BSTR* itemId);  // -1 written, 0 not
int32_t opcSubscribeItem(int32_t server, const char16_t* itemId, int32_t clientHandle, int32_t updateRateMs);
int32_t opcGetItemPropCount(int32_t server, const char16_t* itemId);
int32_t opcGetItemPropId(int32_t server, const char16_t* itemId, int32_t index);
int32_t opcGetItemPropDescription(int32_t server, const char16_t* itemId, int32_t index, BSTR* description);
int32_t opcGetItemPropValue(int32_t server, const char16_t* itemId, int32_t index, VARIANT* value);
int32_t opcGetTreeAddressSpace(int32_t server, qiro::ConfigNode** root);
int32_t setLogCallback(LogCallback callback, void* context, const char* prefix);
int32_t opcUseTagProperties(int32_t server, int32_t flag);
int32_t opcGetItemProperties(int32_t server, const char16_t* itemId);
int32_t getVersion(void);
int32_t opcAddSyncItem(int32_t server, const char16_t* itemId, int32_t clientHandle);
int32_t opcReadItemValue(int32_t server, int32_t serverItemHandle, OPCITEMSTATE* state);  // -1 read, 0 not
int32_t opcRefreshAsyncGroups(int32_t server);
int32_t opcGetServerStatus(int32_t server);

}  // extern "C"
