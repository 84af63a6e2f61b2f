// Test fixture of the API handshake: answers a version word of the same build
// type as the caller's (or a flipped build tag), keeps the word its entry got.
#include <cstdint>

#ifdef NDEBUG
constexpr uint16_t kBuildTag = 0x1000;
#else
constexpr uint16_t kBuildTag = 0x9000;
#endif

namespace {
[[maybe_unused]] int g_entryObject = 7;
uint16_t g_lastX = 0xFFFF;
}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t DllGetApiVersion() {
  return uint16_t((kBuildTag ^ FIXTURE_TAG_FLIP) | FIXTURE_LEVEL);
}

#if FIXTURE_FAULT != 1
extern "C" __attribute__((visibility("default"))) int32_t DllGetApiEntry(void** entry, uint16_t x) {
  g_lastX = x;
  if (FIXTURE_FAULT == 2) return 1;
  *entry = &g_entryObject;
  return 0;
}
#endif

extern "C" __attribute__((visibility("default"))) uint16_t FixtureLastX() { return g_lastX; }
