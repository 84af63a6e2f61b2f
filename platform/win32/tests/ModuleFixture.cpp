// Test fixture library: one export; built with a version record and without
// one (the latter uses this layer, so that a record of a dependency is near).
#include "platform/win32/Clock.h"

extern "C" __attribute__((visibility("default"))) int FixtureAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) unsigned long long FixtureTicks() {
  return qiro::win32::GetTickCount64();
}
