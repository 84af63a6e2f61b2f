/*
 * Exports the bridge's C functions without an OPC server behind them. Each call is first written
 * as text into State().calls and then answered with a result from State() or a fixed 0. Connecting
 * and setting the log callback also keep the pointers they are given, so that a test can call back
 * into the service as a real bridge would. Names and number formats in the recorded text are
 * compared literally by the tests, so a change to them breaks those comparisons.
 */
#include "service/dasource/tests/FakeBridge.h"

#include <cstdio>

#include "platform/com/Variant.h"
#include "platform/text/Text.h"

// C linkage keeps the plain function names, by which a loader can look them up. The visibility
// attribute exports them even if the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace qiro::fakeda {

// Created at the first use and kept until the process ends, so what one test sets stays until
// Reset() is called.
FakeBridge& State() {
  static FakeBridge state;
  return state;
}

std::vector<std::string> FakeBridge::CallsOf(const std::string& name) const {
  std::vector<std::string> found;
  // The parenthesis is part of the comparison, so a search for opcDisconnectServer doesn't also
  // find opcDisconnectServers.
  for (const std::string& c : calls)
    if (c.rfind(name + "(", 0) == 0) found.push_back(c);
  return found;
}

namespace {

// A null pointer becomes visible text, so a test can tell it from an empty string.
std::string Utf8(const char16_t* s) { return s ? text::Utf16ToUtf8(s) : "(null)"; }

void Record(const std::string& call) { State().calls.push_back(call); }

}  // namespace
}  // namespace qiro::fakeda

using qiro::fakeda::Record;
using qiro::fakeda::State;
using qiro::fakeda::Utf8;
using std::to_string;

FAKE_EXPORT int32_t opcConnectToHost(int32_t remote, const char16_t* host, const char16_t* domain,
                                     const char16_t* userName, const char16_t* password) {
  // Of the password just the length is recorded, and null counts as 0, so its text can't get into
  // a failed test's output.
  Record("opcConnectToHost(" + to_string(remote) + ", " + Utf8(host) + ", " + Utf8(domain) + ", " + Utf8(userName) +
         ", " + to_string(std::u16string(password ? password : u"").size()) + " chars)");
  return State().hostResult;
}

FAKE_EXPORT int32_t opcConnectToServer(int32_t host, const char16_t* progId, DataChangeCallback callback,
                                       void* userPointer, int32_t readFromDevice) {
  Record("opcConnectToServer(" + to_string(host) + ", " + Utf8(progId) + ", " + to_string(readFromDevice) + ")");
  // Kept whatever the result is, also when the connection is reported as failed.
  State().callback = callback;
  State().user = userPointer;
  return State().serverResult;
}

FAKE_EXPORT int32_t opcSubscribeItem(int32_t server, const char16_t* itemId, int32_t clientHandle,
                                     int32_t updateRateMs) {
  Record("opcSubscribeItem(" + to_string(server) + ", " + Utf8(itemId) + ", " + to_string(clientHandle) + ", " +
         to_string(updateRateMs) + ")");
  // Runs before the return, so a test can deliver a value while the caller is still subscribing.
  if (State().onSubscribe) State().onSubscribe(itemId, clientHandle);
  return 0;
}

FAKE_EXPORT int32_t opcAddSyncItem(int32_t server, const char16_t* itemId, int32_t clientHandle) {
  Record("opcAddSyncItem(" + to_string(server) + ", " + Utf8(itemId) + ", " + to_string(clientHandle) + ")");
  // A reference, so that the count goes on from call to call: 40, then 41. A negative value is a
  // failure set by the test and is returned unchanged each time.
  int32_t& next = State().syncItemResult;
  return next < 0 ? next : next++;
}

FAKE_EXPORT int32_t opcReadItemValue(int32_t server, int32_t serverItemHandle, OPCITEMSTATE* state) {
  Record("opcReadItemValue(" + to_string(server) + ", " + to_string(serverItemHandle) + ")");
  // On a failed read the caller's state is left as it was.
  if (!State().readResult || !state) return 0;
  // Frees what the caller's variant may hold before its type is overwritten; afterwards that
  // memory could no longer be found. The new type is set without a check, so a test can ask for
  // one that doesn't exist.
  VariantClear(&state->vDataValue);
  state->vDataValue.vt = State().readVt;
  state->vDataValue.lVal = State().readValue;
  state->wQuality = State().readQuality;
  state->ftTimeStamp = State().readTime;
  return State().readResult;
}

#ifndef FAKE_BRIDGE_WITHOUT_STATUS
// Not compiled when FAKE_BRIDGE_WITHOUT_STATUS is defined, which makes a library that lacks this
// one export.
FAKE_EXPORT int32_t opcGetServerStatus(int32_t server) {
  Record("opcGetServerStatus(" + to_string(server) + ")");
  return State().statusResult;
}
#endif

FAKE_EXPORT int32_t opcDisconnectServer(int32_t server) {
  Record("opcDisconnectServer(" + to_string(server) + ")");
  return 0;
}

FAKE_EXPORT int32_t opcDisconnectServers(void) {
  Record("opcDisconnectServers()");
  return 0;
}

FAKE_EXPORT int32_t setLogCallback(LogCallback callback, void* context, const char* prefix) {
  Record("setLogCallback(" + std::string(prefix ? prefix : "") + ")");
  // Kept so that a test can log through it later. The prefix is copied, so the caller's string
  // need not outlive the call.
  State().logCallback = callback;
  State().logPrefix = prefix ? prefix : "";
  return 0;
}
