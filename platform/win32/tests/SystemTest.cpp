// Modules and version records, folders and files, the registry store,
// code pages, error texts, message boxes and signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Signals.h"
#include "platform/win32/Strings.h"
#include "platform/win32/TestSupport.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro::win32 {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

// ---- modules ----------------------------------------------------------------

TEST(Modules, LibraryNamesMapToSharedObjects) {
  // The cases cover lower-casing, swapping .dll for .so in either case, adding the lib prefix, and
  // a bare name: Shlwapi becomes libshlwapi.so. A name that already has the target form stays
  // unchanged.
  struct Case {
    const char16_t* name;
    const char16_t* file;
  } cases[] = {
      {u"qiroopcda.dll", u"libqiroopcda.so"}, {u"QiroLib.dll", u"libqirolib.so"}, {u"Qb.DLL", u"libqb.so"},
      {u"libqiroui.so", u"libqiroui.so"},     {u"Shlwapi", u"libshlwapi.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryFileName(c.name), c.file);
}

TEST(Modules, LoadsFromTheProgramFolderAndFindsLoadedModulesByName) {
  // Looking a module up by name must not load it, so this has to run before the first load of the
  // fixture in this process.
  EXPECT_EQ(GetModuleHandleW(u"QiroWin32Fixture.dll"), nullptr);
  HMODULE h = LoadLibraryW(u"QiroWin32Fixture.dll");
  ASSERT_NE(h, nullptr);
  // The expected path applies the name mapping by hand: the prefix is added, the letters are
  // lower-cased and the extension is replaced.
  std::u16string expected = GetProgramFolder() + u"/libqirowin32fixture.so";
  EXPECT_EQ(GetModuleFileNameW(h), expected);
  EXPECT_EQ(GetModuleHandleW(u"QiroWin32Fixture.dll"), h);
  EXPECT_EQ(GetModuleHandleW(expected.c_str()), h);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(h, "FixtureAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // An address inside the library leads back to its handle; the exported function serves as such
  // an address.
  EXPECT_EQ(GetModuleHandleFromAddress(reinterpret_cast<const void*>(answer)), h);
  EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(h));

  EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, ProgramPathComesFromProcAndCanBeOverridden) {
  // The link in /proc gives the expected path independently of the call under test.
  std::u16string real = text::Utf8ToUtf16(fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(GetModuleFileNameW(nullptr), real);
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr)), real);
  test::SetProgramPath(u"/opt/qiro/bin/QiroOPCService");
  EXPECT_EQ(GetModuleFileNameW(nullptr), u"/opt/qiro/bin/QiroOPCService");
  EXPECT_EQ(GetProgramFolder(), u"/opt/qiro/bin");
  test::SetProgramPath(u"");
}

TEST(Modules, VersionRecordsOfProgramAndLibraries) {
#ifdef NDEBUG
  // The expected flags follow the build mode of this test, so the fixture library has to be built
  // in the same mode.
  constexpr uint32_t kFlags = 0;
#else
  constexpr uint32_t kFlags = VERSION_FLAG_DEBUG;
#endif
  VersionRecord record{};
  ASSERT_TRUE(GetModuleVersionRecord(nullptr, &record));  // this test program
  EXPECT_EQ(record.major, 10);
  EXPECT_EQ(record.minor, 0);
  EXPECT_EQ(record.build, 0);
  EXPECT_EQ(record.revision, 9203);

  HMODULE h = LoadLibraryW(u"QiroWin32Fixture.dll");
  ASSERT_TRUE(GetModuleVersionRecord(h, &record));
  EXPECT_EQ(record.revision, 9203);
  EXPECT_EQ(record.flags, kFlags);
  FreeLibrary(h);

  // A library without a record: its dependency's record does not count.
  HMODULE bare = LoadLibraryW(u"QiroWin32Bare.dll");
  // A null handle would ask for the record of the test program itself, so the load must have
  // succeeded before the next check means anything.
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(GetModuleVersionRecord(bare, &record));
  FreeLibrary(bare);
}

// ---- folders and files --------------------------------------------------------

TEST(Files, CommonAppDataLivesUnderThePlatformRoot) {
  // Must exist before the first call that resolves a path, since it points QIRO_ROOT at an empty
  // folder for this test.
  TempRoot root;
  std::u16string path;
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE));
  EXPECT_EQ(path, text::Utf8ToUtf16(root.path() + "/var/lib"));
  // With FALSE as the last argument the path is only worked out and nothing appears on disk. The
  // second call passes TRUE and creates the folder.
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x1A, TRUE));
}

TEST(Files, DirectoriesFilesAndListing) {
  TempRoot root;
  std::u16string base = text::Utf8ToUtf16(root.path());
  std::u16string dir = base + u"/logs";
  EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(dir.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last path component is created. A missing parent is an error with its own code,
  // distinct from the one for an existing folder.
  EXPECT_FALSE(CreateDirectoryW((base + u"/missing/child").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // Two names fit the pattern searched below and one does not. Each file holds a single byte,
  // which the size check relies on.
  for (const char* name : {"QiroOPCService_01022024.log", "QiroOPCService_02022024.log", "other.txt"})
    std::ofstream(root.path() + "/logs/" + name) << "x";
  EXPECT_EQ(GetFileAttributesW((dir + u"/other.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(_waccess((dir + u"/other.txt").c_str(), 0), 0);
  EXPECT_EQ(_waccess((dir + u"/none.txt").c_str(), 0), -1);

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + u"/QiroOPCService_*.log").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // A set is used because a directory listing has no fixed order. The first match comes from
  // FindFirstFileW itself, so the loop starts with the second.
  std::set<std::u16string> names{data.cFileName};
  while (FindNextFileW(find, &data)) names.insert(data.cFileName);
  // Running out of matches also returns false, and only the error code tells it from a real
  // failure. It is read before FindClose can change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(names, (std::set<std::u16string>{u"QiroOPCService_01022024.log", u"QiroOPCService_02022024.log"}));
  // The record still holds the last match after the failed call. Either file may have been last,
  // and both are one byte long.
  EXPECT_EQ(data.nFileSizeLow, 1u);

  // A search without matches returns INVALID_HANDLE_VALUE, not null, and leaves nothing to close.
  EXPECT_EQ(FindFirstFileW((dir + u"/*.cfg").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(DeleteFileW((dir + u"/other.txt").c_str()));
  EXPECT_FALSE(DeleteFileW((dir + u"/other.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- registry -------------------------------------------------------------------

DWORD ReadDword(HKEY root, LPCWSTR key, LPCWSTR name, LONG* result = nullptr) {
  DWORD value = 0, size = sizeof(value), type = 0;
  LONG r = LONG(SHGetValueW(root, key, name, &type, &value, &size));
  if (result) *result = r;
  return value;
}

TEST(Registry, PlatformDefaultsAndStoredValuesOverridingThem) {
  TempRoot root;
  // Nothing has been stored under the fresh root, so this 1 is a built-in default.
  EXPECT_EQ(
      ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", u"EnableLUA"),
      1u);
  // The low byte holds the major version and the next byte the minor one, so 6.1 reads as 0x0106.
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x0106u);  // 6.1
  EXPECT_TRUE(IsWindowsVersionOrGreater(6, 0, 0));
  EXPECT_FALSE(IsWindowsVersionOrGreater(6, 2, 0));
  EXPECT_EQ(GetShellLibraryVersion(), 0x00060000u);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            LONG(ERROR_SUCCESS));
  DWORD major = 5;
  // A stored value wins over the default. With major 5 the version falls below 6.0, so the check
  // that passed above must now fail. The version therefore has to follow the store even after it
  // has been asked for once.
  EXPECT_EQ(RegSetValueExW(key, u"CurrentMajorVersionNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&major), 4),
            LONG(ERROR_SUCCESS));
  RegCloseKey(key);
  EXPECT_FALSE(IsWindowsVersionOrGreater(6, 0, 0));
  EXPECT_EQ(GetVersion() & 0xFF, 5u);
}

TEST(Registry, TextAndNumberValuesPersistWithoutCase) {
  TempRoot root;
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Qiro\\5.0\\lang", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            LONG(ERROR_SUCCESS));
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  std::u16string lang = u"ru";
  // The size is in bytes and includes the terminator: two letters and a zero make (2 + 1) * 2 = 6,
  // the size the queries below report.
  EXPECT_EQ(RegSetValueExW(key, u"lang", 0, REG_SZ, reinterpret_cast<const BYTE*>(lang.c_str()),
                           DWORD((lang.size() + 1) * 2)),
            LONG(ERROR_SUCCESS));
  DWORD lcid = 1049;
  RegSetValueExW(key, u"lcid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lcid), 4);
  RegCloseKey(key);

  // The path is spelled in a different case than at creation, and the value names below vary too;
  // both lookups ignore case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\qiro\\5.0\\LANG", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
  DWORD type = 0, size = 0;
  // Without a data buffer the query only reports the type and the number of bytes needed.
  EXPECT_EQ(RegQueryValueExW(key, u"LANG", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);
  char16_t small[1];
  DWORD smallSize = sizeof(small);
  // Two bytes cannot hold six. The call fails with ERROR_MORE_DATA and writes the needed size over
  // the capacity passed in.
  EXPECT_EQ(RegQueryValueExW(key, u"lang", nullptr, &type, reinterpret_cast<BYTE*>(small), &smallSize),
            LONG(ERROR_MORE_DATA));
  EXPECT_EQ(smallSize, 6u);
  char16_t buffer[8];
  // The size is both input and output, so it has to be set to the buffer's capacity again before
  // each read.
  size = sizeof(buffer);
  EXPECT_EQ(RegQueryValueExW(key, u"lang", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            LONG(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(buffer), u"ru");
  EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteValueW(key, u"LCID"), LONG(ERROR_SUCCESS));
  EXPECT_EQ(RegQueryValueExW(key, u"lcid", nullptr, &type, nullptr, &size), LONG(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);

  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Qiro\\5.0\\lang", 0, KEY_READ, &key),
            LONG(ERROR_FILE_NOT_FOUND));  // the user's keys are the user's
  // No open key is left in the variable after the close and the failed open above, so closing it
  // again must be refused.
  EXPECT_EQ(RegCloseKey(key), LONG(ERROR_INVALID_HANDLE));
}

TEST(Registry, DamagedStoreReadsAsEmpty) {
  TempRoot root;
  // The folder is made by hand because the test writes the store file directly, before a registry
  // call could create it.
  fs::create_directories(root.path() + "/var/lib/qiro/registry");
  // The damage goes from the outside in: broken syntax, a wrong top-level type, a key that is not
  // an object, numbers that do not fit a DWORD (-3 and 1e300), and a value that is not an object.
  for (const char* damaged :
       {"{not json", "[1,2]", "{\"SOFTWARE\\\\X\": 5}", "{\"SOFTWARE\\\\X\": {\"v\": {\"type\": 4, \"data\": -3}}}",
        "{\"SOFTWARE\\\\X\": {\"v\": {\"type\": 4, \"data\": 1e300}}}", "{\"SOFTWARE\\\\X\": {\"v\": [1]}}"}) {
    std::ofstream(root.path() + "/var/lib/qiro/registry/machine.json") << damaged;
    LONG result = 0;
    ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", u"v", &result);
    EXPECT_EQ(result, LONG(ERROR_FILE_NOT_FOUND)) << damaged;
    // Built-in defaults must still be served when the store cannot be used.
    EXPECT_EQ(
        ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", u"EnableLUA"),
        1u);
  }
}

// ---- texts ----------------------------------------------------------------------

TEST(Texts, SystemMessagesForOurCodesOnly) {
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, ERROR_SERVICE_DOES_NOT_EXIST),
            u"The specified service does not exist as an installed service.");
  // An HRESULT of facility 7 wraps a Win32 code in its low 16 bits. 0x80070005 therefore yields 5,
  // which is ERROR_ACCESS_DENIED.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, 0x80070005u), u"Access is denied.");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, 987654u), u"");
  // Without the system flag even a known code gives no text.
  EXPECT_EQ(FormatMessageW(0, ERROR_ACCESS_DENIED), u"");
  static const MessageText kMore[] = {{0x80004005u, "Unspecified error"}};
  // Adding a table extends the same lookup, so the code resolves through the ordinary call
  // afterwards.
  AddMessageTexts(kMore);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, 0x80004005u), u"Unspecified error");
}

TEST(Texts, CodePagesFollowTheProcessSetting) {
  // The same letter, U+041F, takes two bytes in UTF-8 and the single byte 0xCF in code page 1251.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, "\xD0\x9F"), u"\u041F");
  EXPECT_EQ(MultiByteToWideChar(1251, "\xCF"), u"\u041F");
  // U+4E2D has no place in code page 1251, so the given substitute character appears instead.
  EXPECT_EQ(WideCharToMultiByte(1251, u"\u041F\u4E2D", '#'), "\xCF#");
}

TEST(Texts, MessageBoxesGoToTheSink) {
  std::u16string seen;
  UINT seenType = 0;
  // The sink captures locals by reference, so the previous one must be put back before this test
  // returns.
  auto previous = SetMessageBoxSink([&](HWND, std::u16string_view t, std::u16string_view c, UINT type) {
    // Caption and text are joined in a fixed order, so swapped arguments would show up.
    seen = std::u16string(c) + u"|" + std::u16string(t);
    seenType = type;
    return IDOK;
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Failed", u"QiroServer", MB_TASKMODAL | MB_ICONERROR), IDOK);
  EXPECT_EQ(seen, u"QiroServer|Failed");
  EXPECT_EQ(seenType, MB_TASKMODAL | MB_ICONERROR);
  SetMessageBoxSink(previous);
}

// ---- time ------------------------------------------------------------------------

TEST(Time, ZoneBiasIsTheStandardOffsetAndLocalTimeFollowsTheVirtualClock) {
  // The bias is UTC minus local time in minutes, and the TZ sign likewise counts west as positive.
  // IST-5:30 gives -330, and 12:00 UTC becomes 17:30, hour 17; HST10 gives 600 and hour 2.
  struct Case {
    const char* tz;
    LONG bias;
    WORD localHour;  // at 12:00 UTC in winter
  } cases[] = {{"UTC0", 0, 12},
               {"IST-5:30", -330, 17},
               {"HST10", 600, 2},
               {"MSK-3", -180, 15},
               {"CET-1CEST,M3.5.0,M10.5.0/3", -60, 13}};
  const char* saved = getenv("TZ");
  // Copied because the pointer from getenv may no longer hold the old text once setenv has run.
  std::string savedTz = saved ? saved : "";
  // A date in January keeps the zone with a daylight rule on standard time, so its bias of -60 and
  // hour 13 agree.
  test::UseVirtualClock(2024, 1, 15, 12, 0, 0);
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed variable again.
    tzset();
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, c.bias) << c.tz;
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, c.localHour) << c.tz;
  }
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 12);
  // Ninety minutes in milliseconds: 12:00 becomes 13:30, without any real waiting.
  test::Advance(90 * 60 * 1000);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 13);
  EXPECT_EQ(utc.wMinute, 30);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wMinute, 30);
  test::UseRealClock();
  if (saved)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// ---- signals ----------------------------------------------------------------------

TEST(Signals, TerminateAndInterruptBecomeMessagesOfTheWindow) {
  HWND hwnd = CreateWindowExW(0, u"STATIC", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Has to succeed before the first raise, as the default action of both signals would end the
  // test process.
  ASSERT_TRUE(PostOnSignal(hwnd, WM_USER + 207));
  for (int signo : {SIGTERM, SIGINT}) {
    raise(signo);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    // The signal arrives as an ordinary queued message with the signal number in wParam, so one
    // message code serves both signals.
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_USER + 207);
    EXPECT_EQ(msg.wParam, WPARAM(signo));
  }
  // Done before the window goes, so that no later signal is aimed at a destroyed handle.
  PostOnSignal(nullptr, 0);
  DestroyWindow(hwnd);
}

TEST(Signals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  TempRoot root;
  int fd = open((root.path() + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit lowered = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
  // restored without extra rights.
  lowered.rlim_cur = 4;  // as `ulimit -f` does
  setrlimit(RLIMIT_FSIZE, &lowered);
  // Of eight bytes only the four below the limit are written. The next write starts at the limit
  // and would raise SIGXFSZ, which ends a process by default. The test sets no handling itself and
  // relies on the signal being ignored already.
  const ssize_t first = write(fd, "12345678", 8);
  const ssize_t second = write(fd, "9", 1);
  // Saved at once, since the calls that follow may overwrite errno. The limit is lifted before the
  // checks so that their output is not cut off too.
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  close(fd);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(error, EFBIG);
}

}  // namespace
}  // namespace qiro::win32
