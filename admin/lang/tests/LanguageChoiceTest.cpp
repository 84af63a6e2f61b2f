// The choice of the language: registry, profile, locale, "lang.ini",
// Russian; codes that could leave the folder count as absent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "admin/lang/LanguageChoice.h"
#include "admin/lang/tests/LangFixture.h"

namespace qiro::admin {
namespace {

// Each test writes files and registry values, sets `sources_` where the default does not fit, then
// calls Choose(). Nothing is kept between calls, so a test may change a file and choose again.
class LanguageChoiceTest : public test::LangFolder {
 protected:
  ChosenLanguage Choose() { return ChooseLanguage(ProgramPath(), true, sources_); }
  std::u16string ModuleText(const ChosenLanguage& chosen) {
    return chosen.module ? std::u16string(chosen.module->GetAttribute(u"marker")) : u"<none>";
  }
  // The element of another module comes first on purpose: a reader that took the first one would
  // give the marker "other" instead of the code.
  void WriteStrings(const std::string& code) {
    Write("QiroOPCAdmin." + code + ".lang",
          "<module Other>\nmarker: other\n</module>\n<module QiroOPCAdmin>\nmarker: " + code + "\n</module>\n");
  }

  // By default there is no profile source and the locale is Russian, so a test that sets nothing
  // else ends with an empty code and LCID 1049.
  LanguageSources sources_{nullptr, [] { return UserLocale{1049, u"ru-RU"}; }};
};

TEST_F(LanguageChoiceTest, NoFolderMeansRussianWithoutTexts) {
  // LangPath("") is the "lang" folder itself. The registry names English afterwards, yet without
  // the folder that choice has no effect.
  std::filesystem::remove_all(LangPath(""));
  SetRegistry(u"en");
  ChosenLanguage chosen = Choose();
  EXPECT_EQ(chosen.code, u"");
  EXPECT_EQ(chosen.lcid, 1049);
  EXPECT_EQ(chosen.charset, 204);
  EXPECT_FALSE(chosen.module);
}

TEST_F(LanguageChoiceTest, RegistryCodeWithItsStringsFile) {
  SetRegistry(u"en");
  WriteStrings("en");
  ChosenLanguage chosen = Choose();
  EXPECT_EQ(chosen.code, u"en");
  EXPECT_EQ(chosen.lcid, 1033);
  EXPECT_EQ(chosen.charset, 0);
  EXPECT_FALSE(chosen.fromIni);
  EXPECT_EQ(ModuleText(chosen), u"en");  // the element of this program, not the first
}

TEST_F(LanguageChoiceTest, MissingStringsFileFallsBackToLangIni) {
  // "en" has no strings file here, so the registry's choice is dropped and "lang.ini" decides,
  // although the locale is Russian.
  SetRegistry(u"en");
  Write("lang.ini", "[lang]\r\nlang = lv\r\n");
  Write("lv.lang.cfg", "lcid: 1062\n");
  WriteStrings("lv");
  ChosenLanguage chosen = Choose();
  EXPECT_EQ(chosen.code, u"lv");
  EXPECT_EQ(chosen.lcid, 1062);
  EXPECT_EQ(chosen.charset, 186);
  EXPECT_TRUE(chosen.fromIni);
  EXPECT_EQ(ModuleText(chosen), u"lv");

  // lang.ini naming a missing file: its code and LCID stay, no texts.
  std::filesystem::remove(LangPath("QiroOPCAdmin.lv.lang"));
  chosen = Choose();
  EXPECT_EQ(chosen.code, u"lv");
  EXPECT_EQ(chosen.lcid, 1062);
  EXPECT_FALSE(chosen.module);
}

TEST_F(LanguageChoiceTest, ProfileThenLocale) {
  WriteStrings("pl");
  sources_.profile = [] { return std::u16string(u"pl"); };
  // No "pl.lang.cfg" is written, so 1045 cannot have come from a configuration file.
  EXPECT_EQ(Choose().lcid, 1045);

  // The user's locale: Russian reads no file at all.
  sources_.profile = nullptr;
  ChosenLanguage chosen = Choose();
  EXPECT_EQ(chosen.code, u"");
  EXPECT_EQ(chosen.lcid, 1049);

  // A locale outside the table gives its name's prefix, kept only with its
  // configuration file; the file's "lcid" wins.
  sources_.locale = [] { return UserLocale{1031, u"de-DE"}; };
  WriteStrings("de");
  // The strings file alone is not enough for a code taken from the locale; the next line adds the
  // configuration file and the same call then accepts it.
  EXPECT_EQ(Choose().code, u"");
  Write("de.lang.cfg", "lcid: 1031\n<unused>\n");
  chosen = Choose();
  EXPECT_EQ(chosen.code, u"de");
  EXPECT_EQ(chosen.lcid, 1031);
  EXPECT_EQ(chosen.charset, 0);
  EXPECT_EQ(ModuleText(chosen), u"de");
}

TEST_F(LanguageChoiceTest, AbsentAndUnsafeCodes) {
  WriteStrings("en");
  Write("lang.ini", "[lang]\nlang=en\n");
  // An English user without "en.lang.cfg": the locale names nothing.
  sources_.locale = [] { return UserLocale{1033, u"en-US"}; };
  // Every case must fall through to the "en" of "lang.ini", which fromIni proves, since the code
  // alone could not tell the sources apart. For the DWORD case the text serves only as a label in
  // the failure message. "english1" has eight characters, 18 bytes with its zero.
  struct Case {
    const char16_t* registry;
    win32::DWORD type;
  } cases[] = {
      {u"ignored", win32::REG_DWORD},  // another type counts as absent
      {u"english1", win32::REG_SZ},    // over 16 bytes
      {u"../../x", win32::REG_SZ},     // would leave the folder
      {u"e n", win32::REG_SZ},
  };
  for (const auto& c : cases) {
    SetRegistry(c.registry, c.type);
    ChosenLanguage chosen = Choose();
    EXPECT_EQ(chosen.code, u"en") << text::Utf16ToUtf8(c.registry);
    EXPECT_TRUE(chosen.fromIni);
  }
  // Nothing safe anywhere: Russian.
  Write("lang.ini", "[lang]\nlang=../en\n");
  // The registry still holds "e n" from the last round, so now each source offers a code that is
  // refused or none.
  sources_.profile = [] { return std::u16string(u"/etc"); };
  EXPECT_EQ(Choose().code, u"");
  EXPECT_FALSE(IsLanguageCode(u""));
  // Seven characters are the longest code: with the zero they fill 16 bytes exactly. The next line
  // adds one more.
  EXPECT_TRUE(IsLanguageCode(u"sr-Latn"));
  EXPECT_FALSE(IsLanguageCode(u"sr-Latn1"));
}

// The locale as the environment names it; the variables are restored.
class EnvironmentLocaleTest : public ::testing::Test {
 protected:
  // The values are copied into strings, because a later setenv or unsetenv may invalidate what
  // getenv returned.
  void SetUp() override {
    for (const char* name : kNames)
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
  }
  // Clearing all names first leaves a variable that was not set before the test unset again.
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(EnvironmentLocaleTest, CAndPosixNameNoLanguage) {
  // The last two rows show that LC_ALL outranks LANG both ways: it names German over "C", and its
  // "C" hides an English LANG.
  const struct {
    const char* lcAll;
    const char* lang;
    uint32_t lcid;
    const char16_t* name;
  } cases[] = {
      {nullptr, "en_US.UTF-8", 1033, u"en-US"},
      {nullptr, "ru_RU.UTF-8", 1049, u"ru-RU"},
      {nullptr, "C.UTF-8", 0, u""},
      {nullptr, "POSIX", 0, u""},
      {nullptr, "C", 0, u""},
      {nullptr, nullptr, 0, u""},
      {"de_DE.UTF-8", "C.UTF-8", 1031, u"de-DE"},
      {"C", "en_US.UTF-8", 0, u""},
  };
  for (const auto& c : cases) {
    // A row sets only the variables it names, so those of the row before must go first.
    for (const char* name : kNames) unsetenv(name);
    if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
    if (c.lang) setenv("LANG", c.lang, 1);
    UserLocale locale = UserLocaleFromEnvironment();
    EXPECT_EQ(locale.lcid, c.lcid) << (c.lang ? c.lang : "-");
    EXPECT_EQ(locale.name, c.name) << (c.lang ? c.lang : "-");
  }
}

TEST_F(LanguageChoiceTest, NoLocaleFallsBackToLangIniThenRussian) {
  WriteStrings("en");
  Write("en.lang.cfg", "lcid: 1033\n");
  sources_.locale = [] { return UserLocale{}; };
  // The files for "en" are complete, but no source names the language until "lang.ini" is written
  // below.
  EXPECT_EQ(Choose().code, u"");
  EXPECT_EQ(Choose().lcid, 1049);
  Write("lang.ini", "[lang]\nlang=en\n");
  EXPECT_EQ(Choose().code, u"en");
}

TEST_F(LanguageChoiceTest, ALibraryReadsItsOwnRegistrySubkey) {
  WriteStrings("en");
  // The value lies only in the subkey below "lang". With false the subkey is read and gives "en";
  // with true it is not, and the Russian locale leaves the code empty.
  SetRegistry(u"en", win32::REG_SZ, u"\\QiroOPCAdmin");
  EXPECT_EQ(ChooseLanguage(ProgramPath(), false, sources_).code, u"en");
  EXPECT_EQ(Choose().code, u"");
}

TEST(ProfileFileTest, SectionsKeysAndEncodings) {
  char pattern[] = "/tmp/qiro-ini-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string path = dir + "/lang.ini";
  // The key in the section before must not be taken. The match ignores case and the blanks around
  // names, and the single quotes are stripped from the value.
  std::ofstream(path, std::ios::binary) << "; comment\n[other]\nlang=xx\n[ LANG ]\n  Lang =  'ro'  \n";
  EXPECT_EQ(ReadProfileValue(path, u"lang", u"lang"), u"ro");
  EXPECT_EQ(ReadProfileValue(path, u"lang", u"lcid"), std::nullopt);
  // The length is given because the zero bytes would end a C string: a two-byte mark and 14 units
  // of two bytes make 30. The last line has no line break and must still be read.
  std::string utf16("\xFF\xFE[\0l\0a\0n\0g\0]\0\n\0l\0a\0n\0g\0=\0e\0t\0", 30);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << utf16;
  EXPECT_EQ(ReadProfileValue(path, u"lang", u"lang"), u"et");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(ReadProfileValue(path, u"lang", u"lang"), std::nullopt);
}

}  // namespace
}  // namespace qiro::admin
