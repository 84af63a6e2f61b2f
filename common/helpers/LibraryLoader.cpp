/*
 * Finds and loads run-time libraries, checks that they fit this build, and reports those that do
 * not. Loading records each path it tries in one mutex-guarded string, which the error box quotes,
 * so a failure has to be reported before another load overwrites it. The handshake works on a
 * module that is already loaded and shows the box itself before it returns 0.
 */
#include "common/helpers/LibraryLoader.h"

#include <mutex>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"

namespace qiro {
namespace {

using namespace win32;

std::mutex g_pathMutex;
std::u16string g_lastLibraryPath;

void RememberPath(const std::u16string& path) {
  std::lock_guard lock(g_pathMutex);
  g_lastLibraryPath = path;
}

std::u16string FolderOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The module this code is linked into: the program, or a library.
HMODULE ThisModule() { return GetModuleHandleFromAddress(reinterpret_cast<const void*>(&ShowLibraryError)); }

HMODULE LoadFrom(const std::u16string& folder, std::u16string_view fileName) {
  std::u16string path = folder + u"/" + LibraryFileName(fileName);
  // Recorded before the load, so a failed attempt still leaves its path for the error box.
  RememberPath(path);
  return LoadLibraryW(path.c_str());
}

#ifdef NDEBUG
constexpr uint16_t kOwnBuildTag = 0x1000;
#else
constexpr uint16_t kOwnBuildTag = 0x9000;
#endif

}  // namespace

HMODULE LoadModuleLibrary(std::u16string_view fileName) {
  std::u16string name(fileName);
  if (HMODULE loaded = GetModuleHandleW(name.c_str())) {
    std::u16string path = GetModuleFileNameW(loaded);
    RememberPath(path);
    // Loading by full path takes a further reference, so the caller frees the result just like a
    // first load.
    return LoadLibraryW(path.c_str());
  }
  std::u16string programFolder = GetProgramFolder();
  if (HMODULE h = LoadFrom(programFolder, fileName)) return h;
  HMODULE self = ThisModule();
  // In the program itself the second folder would be the program folder again; only code inside a
  // library has another one to try.
  if (self && self != GetModuleHandleW(nullptr)) {
    std::u16string ownFolder = FolderOf(GetModuleFileNameW(self));
    if (!ownFolder.empty() && ownFolder != programFolder) return LoadFrom(ownFolder, fileName);
  }
  return nullptr;
}

std::u16string LastLibraryPath() {
  std::lock_guard lock(g_pathMutex);
  return g_lastLibraryPath;
}

void ShowLibraryError(std::u16string_view message, std::u16string_view fileName, DWORD errorCode) {
  std::u16string text(message);
  text += u": ";
  text += fileName;
  // Code 0 means there is no system error and drops the whole line; a code without system text
  // keeps its number.
  if (errorCode) {
    text += u"\nError " + text::FormatUInt(errorCode);
    std::u16string system = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, errorCode);
    if (!system.empty()) text += u": " + system;
  }
  std::u16string lastPath = LastLibraryPath();
  if (!lastPath.empty()) text += u"\nPath: " + lastPath;
  std::u16string modulePath = GetModuleFileNameW(ThisModule());
  text += u"\nThis module: " + modulePath;
  std::u16string title = FileNameOf(modulePath);
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_TASKMODAL | MB_ICONERROR);
}

int CheckLibraryApi(std::u16string_view fileName, HMODULE module, void** entry, uint16_t required) {
  auto getVersion = reinterpret_cast<DllGetApiVersionFn>(GetProcAddress(module, "DllGetApiVersion"));
  auto getEntry = reinterpret_cast<DllGetApiEntryFn>(GetProcAddress(module, "DllGetApiEntry"));
  if (!getVersion || !getEntry) {
    ShowLibraryError(u"Library is obsolette", fileName, 0);
    return 0;
  }
  uint16_t v = getVersion();
  // Level 293 is 0x125, so a release caller expects 0x1125. A library answering 0x1130 gives x =
  // 0x0015: the tag bits cancel out and only the levels differ.
  uint16_t expected = uint16_t(((required & 0x0FFF) | kOwnBuildTag));
  uint16_t x = uint16_t(v ^ expected);
  if (x & 0xF000) {
    // Bit 15 is tested first, so a word that differs there and in another tag bit is reported as a
    // build type conflict.
    ShowLibraryError((x & 0x8000) ? u"Debug/Release conflict" : u"C++ Run-Time conflict", fileName, 0);
    return 0;
  }
  // x shows that levels differ but not which is higher, hence the separate comparison. It comes
  // first, so a library below the level is never asked for its entry.
  if ((v & 0x0FFF) < (required & 0x0FFF) || getEntry(entry, x) != 0) {
    ShowLibraryError(u"Library is obsolette", fileName, 0);
    return 0;
  }
  return 1;
}

namespace test {
void SetLastLibraryPath(std::u16string path) { RememberPath(path); }
}  // namespace test

}  // namespace qiro
