/*
 * Holds the one process-wide binding of the OPC DA bridge library. BindOPCDALibrary loads the
 * module, looks up the exports and installs the log callback, and remembers the outcome so that
 * later calls return at once. Callers then reach the library through OpcDa(), whose pointers are
 * null unless the binding succeeded. UnbindOPCDALibrary undoes all this and allows another
 * attempt. Log lines travel the other way, from the library through OPCDALogToFrame to the main
 * window.
 */
#include "admin/servers/OpcDaLibrary.h"

#include <cstdio>
#include <utility>

#include "common/helpers/LibraryLoader.h"
#include "platform/mfc/App.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {
namespace {

// Once a bind or unbind has returned, fn is either complete or all null, and state tells which.
struct Binding {
  uint8_t state = kOpcDaNotTried;
  win32::HMODULE module = nullptr;
  OpcDaExports fn;
  OpcDaModuleAccess access;
};

OpcDaModuleAccess RealAccess() {
  return {[](std::u16string_view name) { return LoadModuleLibrary(name); },
          [](win32::HMODULE m, const char* name) { return reinterpret_cast<void*>(win32::GetProcAddress(m, name)); },
          [](win32::HMODULE m) { win32::FreeLibrary(m); }};
}

Binding& TheBinding() {
  // Built on the first call, so the real access functions are in place before any bind.
  static Binding binding{kOpcDaNotTried, nullptr, {}, RealAccess()};
  return binding;
}

template <class Fn>
bool Find(Binding& b, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(b.access.Find(b.module, name));
  return fn != nullptr;
}

// Stops at the first export that is missing. Those found before it stay filled in, which is why
// the caller clears fn after a failure.
bool FindAll(Binding& b) {
  OpcDaExports& f = b.fn;
  return Find(b, "opcConnectToHost", f.ConnectToHost) && Find(b, "opcGetServerListCount", f.GetServerListCount) &&
         Find(b, "opcGetServerListItem", f.GetServerListItem) && Find(b, "opcConnectToServer", f.ConnectToServer) &&
         Find(b, "opcGetServerStatus", f.GetServerStatus) && Find(b, "opcDisconnectServers", f.DisconnectServers) &&
         Find(b, "opcDisconnectServer", f.DisconnectServer) && Find(b, "opcLoadAddressSpace", f.LoadAddressSpace) &&
         Find(b, "opcGetItemsCount", f.GetItemsCount) && Find(b, "opcGetItemName", f.GetItemName) &&
         Find(b, "opcSubscribeItem", f.SubscribeItem) && Find(b, "opcGetItemProperties", f.GetItemProperties) &&
         Find(b, "opcGetItemPropCount", f.GetItemPropCount) && Find(b, "opcGetItemPropId", f.GetItemPropId) &&
         Find(b, "opcGetItemPropDescription", f.GetItemPropDescription) &&
         Find(b, "opcGetItemPropValue", f.GetItemPropValue) &&
         Find(b, "opcGetTreeAddressSpace", f.GetTreeAddressSpace) && Find(b, "setLogCallback", f.SetLogCallback) &&
         Find(b, "opcUseTagProperties", f.UseTagProperties) && Find(b, "opcAddSyncItem", f.AddSyncItem) &&
         Find(b, "opcReadItemValue", f.ReadItemValue) && Find(b, "opcRefreshAsyncGroups", f.RefreshAsyncGroups);
}

}  // namespace

int BindOPCDALibrary() {
  Binding& b = TheBinding();
  if (b.state == kOpcDaBound) return 1;
  if (b.state == kOpcDaFailed) return 0;
  // LoadModuleLibrary takes only the program folder, never the search path.
  b.module = b.access.Load(u"qiroopcda.dll");
  if (!b.module) {
    b.state = kOpcDaFailed;
    return 0;
  }
  if (!FindAll(b)) {
    // module is already null when Free runs, so a later UnbindOPCDALibrary does not free it a
    // second time.
    b.access.Free(std::exchange(b.module, nullptr));
    b.fn = {};
    b.state = kOpcDaFailed;
    return 0;
  }
  b.state = kOpcDaBound;
  // The main window of this moment becomes the context that OPCDALogToFrame gets back with each
  // line.
  b.fn.SetLogCallback(&OPCDALogToFrame, mfc::AfxGetMainWnd(), "");
  return 1;
}

const OpcDaExports& OpcDa() { return TheBinding().fn; }

uint8_t OpcDaBindingState() { return TheBinding().state; }

void UnbindOPCDALibrary() {
  Binding& b = TheBinding();
  // No connection or callback of the library may outlive its code.
  if (b.state == kOpcDaBound) {
    // Both calls run the library's own code, so they must come before Free and before fn is
    // cleared.
    b.fn.DisconnectServers();
    b.fn.SetLogCallback(nullptr, nullptr, "");
  }
  if (b.module) b.access.Free(std::exchange(b.module, nullptr));
  b.fn = {};
  // This also forgets a failed attempt, so the next bind tries the load again.
  b.state = kOpcDaNotTried;
}

void SetOpcDaModuleAccess(OpcDaModuleAccess access) {
  // Load alone decides: an access without it counts as empty, whatever its other members hold.
  TheBinding().access = access.Load ? std::move(access) : RealAccess();
}

std::u16string FormatOPCDALogLine(const win32::SYSTEMTIME& t, std::u16string_view line) {
  char stamp[64];
  // Fields are padded with zeros, as in "[OPC DA] 2024-03-05 07:08:09". The line follows with no
  // blank added, so any separator has to come from the library.
  std::snprintf(stamp, sizeof stamp, "[OPC DA] %04u-%02u-%02u %02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
  // The stamp is plain ASCII, so widening it character by character gives valid UTF-16.
  std::u16string text(stamp, stamp + std::char_traits<char>::length(stamp));
  text.append(line);
  return text;
}

void OPCDALogToFrame(const char16_t* line, void* context) {
  if (!context) return;
  win32::SYSTEMTIME now{};
  win32::GetLocalTime(&now);
  std::u16string text = FormatOPCDALogLine(now, line ? line : u"");
  // SendMessageW returns only after the window has handled the message, so the local text outlives
  // its use. A null line still sends the stamp.
  mfc::SendMessageW(static_cast<mfc::CWnd*>(context), WM_LOGLINE, 1, mfc::LPARAM(text.c_str()));
}

}  // namespace qiro::admin
