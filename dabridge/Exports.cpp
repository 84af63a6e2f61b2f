// The 23 exported functions: argument checks, results, and the rule that
// no error leaves the library.
#include "dabridge/HostRecord.h"
#include "dabridge/LibraryState.h"
#include "dabridge/ServerConnection.h"
#include "dabridge/qiroopcda.h"
#include "platform/com/Memory.h"

// Unmangled names with default visibility, so callers can find the functions by name even when the
// library is built with hidden symbols.
#define QIRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace qiro::opcda {
namespace {

// A null string argument reads as "" (a null BSTR is the empty string).
std::u16string Arg(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Marks a connection in use for one export; a disconnect from a callback
// inside it then frees the connection only here, at the end.
class ConnectionUse {
 public:
  // A counter, not a flag: a callback may enter a second export on the same connection, taking the
  // count from 1 to 2 and back, and only the outermost exit reaches 0.
  explicit ConnectionUse(ServerConnection* c) : c_(c) { ++c_->inUse; }
  ~ConnectionUse() {
    if (--c_->inUse == 0 && c_->doomed) delete c_;
  }
  ConnectionUse(const ConnectionUse&) = delete;
  ConnectionUse& operator=(const ConnectionUse&) = delete;

 private:
  ServerConnection* c_;
};

// Runs `body(connection)` for a valid server number, else answers `failure`.
template <class Result, class Body>
Result OnServer(int32_t server, Result failure, Body&& body) {
  return Guarded(failure, [&]() -> Result {
    ServerConnection* c = LibraryState::Instance().Server(server);
    if (!c) return failure;
    // Comes after the null test because the constructor writes to the connection. It ends after
    // the body's result is formed, so nothing reads the connection once it may have been deleted.
    ConnectionUse use(c);
    return body(*c);
  });
}

// With a count of 3 the indexes 0 to 2 pass; with a count of 0 none does.
bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

// The cached entry and a valid index into it, else null.
const ItemPropertySet* CachedAt(ServerConnection& c, const char16_t* itemId, int32_t index) {
  const ItemPropertySet* set = c.CachedProperties(Arg(itemId));
  // Null covers both a missing entry and a bad index. Callers then index the vectors without
  // another check, so descriptions, propertyIds and values must each hold count elements.
  return set && InRange(index, static_cast<size_t>(set->count)) ? set : nullptr;
}

}  // namespace
}  // namespace qiro::opcda

using namespace qiro::opcda;

QIRO_EXPORT int32_t opcConnectToHost(int32_t remote, const char16_t* host, const char16_t* domain,
                                     const char16_t* userName, const char16_t* password) {
  return Guarded(-1, [&] {
    return LibraryState::Instance().ConnectToHost(remote, Arg(host), Arg(domain), Arg(userName), Arg(password));
  });
}

QIRO_EXPORT int32_t opcGetServerListCount(int32_t host) {
  return Guarded(0, [&] {
    HostRecord* h = LibraryState::Instance().Host(host);
    // An unknown host number and a host without servers both read as 0.
    return h ? static_cast<int32_t>(h->progIds().size()) : 0;
  });
}

QIRO_EXPORT int32_t opcGetServerListItem(int32_t host, int32_t index, BSTR* progId) {
  return Guarded(0, [&] {
    HostRecord* h = LibraryState::Instance().Host(host);
    // Here 0 is failure and -1 success, unlike the functions that answer -1 for failure. *progId
    // is written only on success, and the new BSTR then belongs to the caller.
    if (!h || !progId || !InRange(index, h->progIds().size())) return 0;
    *progId = qiro::com::AllocBstr(h->progIds()[static_cast<size_t>(index)]);
    return -1;
  });
}

QIRO_EXPORT int32_t opcConnectToServer(int32_t host, const char16_t* progId, DataChangeCallback callback,
                                       void* userPointer, int32_t readFromDevice) {
  return Guarded(-1, [&] {
    return LibraryState::Instance().ConnectToServer(host, Arg(progId), callback, userPointer, readFromDevice);
  });
}

QIRO_EXPORT int32_t opcDisconnectServers(void) {
  return Guarded(0, [] {
    LibraryState::Instance().DisconnectAll();
    return 0;
  });
}

QIRO_EXPORT int32_t opcDisconnectServer(int32_t server) {
  return Guarded(0, [&] {
    // Goes straight to LibraryState and not through OnServer, so this export holds no use of its
    // own on the connection. The answer is 0 for an unknown number too.
    LibraryState::Instance().DisconnectServer(server);
    return 0;
  });
}

QIRO_EXPORT int32_t opcLoadAddressSpace(int32_t server) {
  return OnServer(server, 0, [](ServerConnection& c) { return c.LoadAddressSpace(); });
}

QIRO_EXPORT int32_t opcGetItemsCount(int32_t server) {
  // Counts the flat list only; a hierarchical browse fills the tree, which opcGetTreeAddressSpace
  // hands out.
  return OnServer(server, 0, [](ServerConnection& c) { return static_cast<int32_t>(c.flatItems().size()); });
}

QIRO_EXPORT int32_t opcGetItemName(int32_t server, int32_t index, BSTR* itemId) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    // Same convention as opcGetServerListItem: -1 when a name was written, 0 when *itemId was left
    // alone.
    if (!itemId || !InRange(index, c.flatItems().size())) return 0;
    *itemId = qiro::com::AllocBstr(c.flatItems()[static_cast<size_t>(index)]);
    return -1;
  });
}

QIRO_EXPORT int32_t opcSubscribeItem(int32_t server, const char16_t* itemId, int32_t clientHandle,
                                     int32_t updateRateMs) {
  return OnServer(server, -1,
                  [&](ServerConnection& c) { return c.SubscribeItem(Arg(itemId), clientHandle, updateRateMs); });
}

QIRO_EXPORT int32_t opcGetItemPropCount(int32_t server, const char16_t* itemId) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    const ItemPropertySet* set = c.CachedProperties(Arg(itemId));
    // 0 means either that nothing is cached for the item or that it has no properties.
    return set ? set->count : 0;
  });
}

QIRO_EXPORT int32_t opcGetItemPropId(int32_t server, const char16_t* itemId, int32_t index) {
  return OnServer(server, -1, [&](ServerConnection& c) {
    const ItemPropertySet* set = CachedAt(c, itemId, index);
    // IDs are unsigned, so an ID of 0xFFFFFFFF would read the same as the failure value -1.
    return set ? static_cast<int32_t>(set->propertyIds[static_cast<size_t>(index)]) : -1;
  });
}

QIRO_EXPORT int32_t opcGetItemPropDescription(int32_t server, const char16_t* itemId, int32_t index,
                                              BSTR* description) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    const ItemPropertySet* set = CachedAt(c, itemId, index);
    // The result is 0 either way. A caller can tell success only by *description having changed,
    // so it has to set the variable to null beforehand.
    if (set && description) *description = qiro::com::AllocBstr(set->descriptions[static_cast<size_t>(index)]);
    return 0;
  });
}

// The caller must pass an initialised VARIANT and has to clear the copy it receives; the cached
// value stays with the connection. As with the description, the result does not show whether a
// value was written.
QIRO_EXPORT int32_t opcGetItemPropValue(int32_t server, const char16_t* itemId, int32_t index, VARIANT* value) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    const ItemPropertySet* set = CachedAt(c, itemId, index);
    // VariantCopy clears the caller's VARIANT first.
    if (set && value) VariantCopy(value, set->values[static_cast<size_t>(index)].Get());
    return 0;
  });
}

QIRO_EXPORT int32_t opcGetTreeAddressSpace(int32_t server, qiro::ConfigNode** root) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    // Hands out the live tree, not a copy. The connection keeps ownership, so the caller must not
    // delete it or use it after a disconnect, and a new load changes what hangs below it.
    if (root) *root = c.TreeRoot();
    return 0;
  });
}

QIRO_EXPORT int32_t setLogCallback(LogCallback callback, void* context, const char* prefix) {
  // One callback serves the whole library, not one per server, and a second call replaces the
  // first. It needs no connection, so it can be set before connecting to log that step too.
  LibraryState::Instance().log().SetCallback(callback, context, prefix);
  return 0;
}

QIRO_EXPORT int32_t opcUseTagProperties(int32_t server, int32_t flag) {
  return OnServer(server, 0, [&](ServerConnection& c) {
    LibraryState& state = LibraryState::Instance();
    state.log().Log(u"Processing load address space ");
    // LogHr serves for its hex output here: a flag of 1 is logged as 0x1.
    state.log().LogHr(u"Set use IOPCItemProperties: ", flag);
    c.SetUseProperties(flag);
    return 1;
  });
}

QIRO_EXPORT int32_t opcGetItemProperties(int32_t server, const char16_t* itemId) {
  return OnServer(server, 0, [&](ServerConnection& c) { return c.GetItemProperties(Arg(itemId)); });
}

QIRO_EXPORT int32_t getVersion(void) { return 1; }

QIRO_EXPORT int32_t opcAddSyncItem(int32_t server, const char16_t* itemId, int32_t clientHandle) {
  return OnServer(server, -1, [&](ServerConnection& c) { return c.AddSyncItem(Arg(itemId), clientHandle); });
}

QIRO_EXPORT int32_t opcReadItemValue(int32_t server, int32_t serverItemHandle, OPCITEMSTATE* state) {
  // GroupSet writes through this pointer without testing it, so null is turned away here.
  return OnServer(server, 0, [&](ServerConnection& c) { return state ? c.ReadItemValue(serverItemHandle, state) : 0; });
}

QIRO_EXPORT int32_t opcRefreshAsyncGroups(int32_t server) {
  return OnServer(server, 0, [](ServerConnection& c) {
    c.RefreshAsyncGroups();
    // Says only that the server number was valid and the call came back; a group whose refresh
    // fails is reported in the log, not here.
    return 1;
  });
}

QIRO_EXPORT int32_t opcGetServerStatus(int32_t server) {
  return OnServer(server, -1, [](ServerConnection& c) { return c.GetServerStatus(); });
}
