// Library loading from the program folder, the API handshake against
// fixture libraries, module versions, and the load-error box.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/helpers/LibraryLoader.h"
#include "common/helpers/ModuleVersion.h"
#include "platform/text/Text.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

namespace fs = std::filesystem;
using namespace win32;

#ifdef NDEBUG
// Follows the same NDEBUG switch as the fixtures' build tag, so the expected flag matches the
// build type of the test.
constexpr uint32_t kDebugFlag = 0;
#else
constexpr uint32_t kDebugFlag = kModuleVersionDebug;
#endif

// Captures the boxes shown while it lives.
class BoxCapture {
 public:
  BoxCapture() {
    // Answering IDOK stands in for the user's click. The three lists grow together, so equal
    // indexes belong to the same box.
    previous_ = SetMessageBoxSink([this](HWND, std::u16string_view text, std::u16string_view title, UINT type) {
      texts.emplace_back(text);
      titles.emplace_back(title);
      types.push_back(type);
      return IDOK;
    });
  }
  // The sink holds a pointer to this object, so the previous one has to be back in place before
  // the lists are destroyed.
  ~BoxCapture() { SetMessageBoxSink(previous_); }
  std::vector<std::u16string> texts, titles;
  std::vector<UINT> types;

 private:
  MessageBoxSink previous_;
};

std::u16string ThisProgram() { return GetModuleFileNameW(nullptr); }
std::u16string ThisProgramName() { return ThisProgram().substr(ThisProgram().rfind(u'/') + 1); }

// The rows cover each way the handshake can end. Level 0x130 against the required 0x125 gives the
// entry 0x0015, the same in debug and release since the tags cancel out. When the check stops
// before the entry, the fixture keeps its initial 0xFFFF; the failing entry was called, so it has
// recorded 0x0000.
TEST(CheckLibraryApi, HandshakeTable) {
  constexpr uint16_t kRequired = 293;  // the map library's level, 0x125
  struct Case {
    const char16_t* library;
    int accepted;
    const char16_t* message;  // box text up to ": <file>"
    uint16_t x;               // what the entry got (0xFFFF: not called)
  } cases[] = {
      {u"QiroApiSame125.dll", 1, nullptr, 0x0000},
      {u"QiroApiSame130.dll", 1, nullptr, 0x0015},
      {u"QiroApiSame124.dll", 0, u"Library is obsolette", 0xFFFF},
      {u"QiroApiDebugFlip.dll", 0, u"Debug/Release conflict", 0xFFFF},
      {u"QiroApiRuntimeFlip.dll", 0, u"C++ Run-Time conflict", 0xFFFF},
      {u"QiroApiNoEntry.dll", 0, u"Library is obsolette", 0xFFFF},
      {u"QiroApiEntryFails.dll", 0, u"Library is obsolette", 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::Utf16ToUtf8(c.library));
    HMODULE h = LoadModuleLibrary(c.library);
    ASSERT_NE(h, nullptr);
    // Created after the load, so the count below covers only the boxes of the handshake.
    BoxCapture boxes;
    void* entry = nullptr;
    EXPECT_EQ(CheckLibraryApi(c.library, h, &entry, kRequired), c.accepted);
    EXPECT_EQ(entry != nullptr, c.accepted == 1);
    if (c.message) {
      ASSERT_EQ(boxes.texts.size(), 1u);
      // The closing line break makes sure that nothing follows the file name on the first line.
      EXPECT_TRUE(boxes.texts[0].starts_with(std::u16string(c.message) + u": " + c.library + u"\n"));
      // The handshake passes error code 0, which must leave out the error line.
      EXPECT_EQ(boxes.texts[0].find(u"\nError"), std::u16string::npos);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
    // The fixture without DllGetApiEntry still exports this function, so it can be asked in every
    // row.
    auto lastX = reinterpret_cast<uint16_t (*)()>(GetProcAddress(h, "FixtureLastX"));
    EXPECT_EQ(lastX(), c.x);
    FreeLibrary(h);
  }
}

TEST(LoadModuleLibrary, LoadsFromTheProgramFolderAndRecordsThePath) {
  auto cwd = fs::current_path();
  HMODULE h = LoadModuleLibrary(u"QiroApiSame125.dll");
  ASSERT_NE(h, nullptr);
  // The name is lower-cased, gets the prefix "lib", and its ".dll" becomes ".so".
  EXPECT_EQ(LastLibraryPath(), GetProgramFolder() + u"/libqiroapisame125.so");
  EXPECT_EQ(fs::current_path(), cwd);
  FreeLibrary(h);

  // A failed load returns null but still records the path it tried, which is what the error box
  // needs.
  EXPECT_EQ(LoadModuleLibrary(u"QiroLibMissing.dll"), nullptr);
  EXPECT_EQ(LastLibraryPath(), GetProgramFolder() + u"/libqirolibmissing.so");
  EXPECT_EQ(fs::current_path(), cwd);
}

// The copy lies outside the program folder under a name of its own, so only the lookup of loaded
// modules can find it.
TEST(LoadModuleLibrary, ReusesAModuleThatIsAlreadyLoaded) {
  win32::testing::TempRoot elsewhere;
  std::string copy = elsewhere.path() + "/libqiroapicopy.so";
  fs::copy_file(text::Utf16ToUtf8(GetProgramFolder()) + "/libqiroapisame130.so", copy);
  HMODULE first = LoadLibraryW(text::Utf8ToUtf16(copy).c_str());
  ASSERT_NE(first, nullptr);
  HMODULE again = LoadModuleLibrary(u"QiroApiCopy.dll");
  EXPECT_EQ(again, first);
  EXPECT_EQ(LastLibraryPath(), text::Utf8ToUtf16(copy));
  // Both loads gave the same handle but each took a reference, so it is freed twice.
  FreeLibrary(again);
  FreeLibrary(first);
}

TEST(GetModuleVersion, ReadsTheRecordOfALibraryAndOfTheProgram) {
  HMODULE h = LoadModuleLibrary(u"QiroApiSame125.dll");
  ModuleVersion v;
  ASSERT_EQ(GetModuleVersion(h, v), 1);
  EXPECT_EQ(v.major, 10);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.build, 0);
  EXPECT_EQ(v.revision, 9203);
  EXPECT_EQ(v.flags, kModuleVersionRead | kDebugFlag);
  FreeLibrary(h);

  ASSERT_EQ(GetModuleVersion(nullptr, v), 1);
  EXPECT_EQ(v.revision, 9203);

  // A leftover value shows that the struct is cleared even when the module has no record.
  v.major = 99;
  EXPECT_EQ(GetModuleVersion(GetModuleHandleW(u"libqirotext.so"), v), 0);  // carries no record
  EXPECT_EQ(v.major, 0);
  EXPECT_EQ(v.flags, 0u);
}

// The recorded path is shared by the whole process and earlier tests may have set it, so it is
// fixed here. The calls cover a known code with a path, no code and no path, and a code the system
// has no text for.
TEST(ShowLibraryError, TextGolden) {
  BoxCapture boxes;
  qiro::test::SetLastLibraryPath(u"/opt/qiro/libqirolib.so");
  ShowLibraryError(u"Failed to load library", u"QiroLib.dll", 126);
  // An empty path makes the box leave out its "Path:" line.
  qiro::test::SetLastLibraryPath(u"");
  ShowLibraryError(u"Failed to load library", u"Qb.dll", 0);
  ShowLibraryError(u"Failed to load library", u"Qb.dll", 987654);
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[0],
            u"Failed to load library: QiroLib.dll\nError 126: The specified module could not be found."
            u"\nPath: /opt/qiro/libqirolib.so\nThis module: " +
                ThisProgram());
  EXPECT_EQ(boxes.texts[1], u"Failed to load library: Qb.dll\nThis module: " + ThisProgram());
  EXPECT_EQ(boxes.texts[2], u"Failed to load library: Qb.dll\nError 987654\nThis module: " + ThisProgram());
  EXPECT_EQ(boxes.titles[0], ThisProgramName());
  EXPECT_EQ(boxes.types[0], MB_TASKMODAL | MB_ICONERROR);
}

}  // namespace
}  // namespace qiro
