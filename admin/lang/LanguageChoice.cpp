/*
 * Picks the language of a module and fetches its texts. ChooseLanguage asks the registry, the
 * profile and the locale in turn and stops at the first that yields a usable code; TakeCode then
 * fills in the LCID and character set and takes the module's element out of the strings file. If
 * that file is missing, the attempt is dropped and "lang.ini" is asked last. A default
 * ChosenLanguage, with an empty code, stands for Russian and is also the result for a module
 * without a "lang" folder beside it.
 */
#include "admin/lang/LanguageChoice.h"

#include <cstdlib>
#include <filesystem>

#include "common/config/SafeFile.h"
#include "common/doc/ConfigReader.h"
#include "platform/text/Text.h"
#include "platform/win32/Registry.h"

namespace qiro::admin {

namespace {

namespace fs = std::filesystem;

// Language files are small; anything bigger is not one.
constexpr size_t kMaxLanguageFileBytes = 16u << 20;
constexpr char16_t kRegistryKey[] = u"Software\\Qiro\\5.0\\lang";
// Room of the registry read: 7 characters and the terminator.
constexpr win32::DWORD kRegistryValueBytes = 16;

struct LanguageRow {
  const char16_t* code;
  int32_t lcid;
};
constexpr LanguageRow kLanguages[] = {
    {u"en", 1033}, {u"et", 1061}, {u"lt", 1063}, {u"lv", 1062}, {u"pl", 1045}, {u"ro", 1048}, {u"ru", 1049},
};

std::optional<std::u16string> Code(std::u16string value) {
  if (IsLanguageCode(value)) return value;
  return std::nullopt;
}

std::optional<std::u16string> RegistryCode(std::u16string_view fileName, bool hasAppObject) {
  std::u16string key = kRegistryKey;
  // A library has its own subkey, named after at most 63 characters of its file name; the program
  // uses the parent key itself.
  if (!hasAppObject) key += u"\\" + std::u16string(fileName.substr(0, 63));
  win32::HKEY hkey = nullptr;
  if (win32::RegOpenKeyExW(win32::HKEY_CURRENT_USER, key.c_str(), 0, win32::KEY_READ, &hkey) != 0) return std::nullopt;
  char16_t data[kRegistryValueBytes / 2] = {};
  win32::DWORD type = 0;
  // In bytes, not characters. A value that doesn't fit makes the query fail, so it counts as no
  // code.
  win32::DWORD size = kRegistryValueBytes;
  win32::LONG result =
      win32::RegQueryValueExW(hkey, u"lang", nullptr, &type, reinterpret_cast<win32::BYTE*>(data), &size);
  win32::RegCloseKey(hkey);
  if (result != 0 || type != win32::REG_SZ) return std::nullopt;
  // The size comes back in bytes and may or may not include a terminator: "pl" stored with one
  // gives 6 bytes, 3 units, and is cut to 2 below.
  std::u16string value(data, size / 2);
  if (auto end = value.find(u'\0'); end != std::u16string::npos) value.resize(end);
  return Code(std::move(value));
}

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }

bool FileExists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Steps of the choice after the code is known; false when the strings file
// is missing and the code did not come from "lang.ini".
bool TakeCode(const fs::path& folder, std::u16string_view fileName, ChosenLanguage& chosen) {
  if (text::EqualsNoCase(chosen.code, u"ru")) {
    // Russian is the module's own resource language, so no file is read and the defaults, with an
    // empty code, are the result.
    chosen = ChosenLanguage{};
    return true;
  }
  int32_t lcid = 0;
  if (ConfigNodePtr config = LoadTreeTextFile((folder / Utf8(chosen.code + u".lang.cfg")).string()))
    lcid = config->GetAttributeInt(u"lcid", 0);
  // An "lcid" in the .lang.cfg file wins over the built-in table. A code found in neither place
  // keeps LCID 0 and so gets character set 0.
  chosen.lcid = lcid ? lcid : LcidFromLangCode(chosen.code);
  chosen.charset = CharsetFromLcid(chosen.lcid);

  std::u16string base(fileName);
  // For "admin.exe" and code "pl" the strings file is "admin.pl.lang". A dot in first place is not
  // taken as the start of an extension.
  if (auto dot = base.rfind(u'.'); dot != std::u16string::npos && dot > 0) base.resize(dot);
  ConfigNodePtr strings = LoadTreeTextFile((folder / Utf8(base + u"." + chosen.code + u".lang")).string());
  if (!strings) return chosen.fromIni;
  for (ConfigNode* node = strings->firstChild; node; node = node->nextSibling) {
    if (node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), u"module") &&
        text::EqualsNoCase(node->GetValue(), fileName)) {
      // Detached first, so that the element outlives the document, which is freed on return. The
      // loop must end here because the node is no longer linked to its siblings.
      strings->RemoveChild(node);
      chosen.module.reset(node);
      break;
    }
  }
  return true;
}

}  // namespace

bool IsLanguageCode(std::u16string_view code) {
  if (code.empty() || code.size() > 7) return false;
  // Neither dots nor path separators pass, so the file names TakeCode builds from a code stay
  // within the language folder.
  for (char16_t c : code)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
  return true;
}

int32_t LcidFromLangCode(std::u16string_view code) {
  for (const auto& row : kLanguages)
    if (text::EqualsNoCase(code, row.code)) return row.lcid;
  return 0;
}

std::u16string LangCodeFromLcid(int32_t lcid) {
  for (const auto& row : kLanguages)
    if (row.lcid == lcid) return row.code;
  return {};
}

int32_t CharsetFromLcid(int32_t lcid) {
  // Among the known languages, pl and ro share 238, ru has 204, and et, lv and lt share 186; en
  // and unknown LCIDs get 0.
  switch (lcid) {
    case 1045:
    case 1048: return 238;
    case 1049: return 204;
    case 1061:
    case 1062:
    case 1063: return 186;
    default: return 0;
  }
}

UserLocale UserLocaleFromEnvironment() {
  // Locales the administrator may meet; others give their name only.
  static constexpr struct {
    const char* name;
    uint32_t lcid;
  } kLocales[] = {
      {"en-US", 1033}, {"en-GB", 2057}, {"et-EE", 1061}, {"lt-LT", 1063}, {"lv-LV", 1062},
      {"pl-PL", 1045}, {"ro-RO", 1048}, {"ru-RU", 1049}, {"uk-UA", 1058}, {"de-DE", 1031},
      {"fr-FR", 1036}, {"ar-SA", 1025}, {"he-IL", 1037}, {"fa-IR", 1065},
  };
  std::string value;
  // The first variable that is not empty decides alone: LC_ALL=C gives no locale even when LANG
  // names one.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(variable);
    if (v && *v) {
      value = v;
      break;
    }
  }
  // "de_DE.UTF-8" becomes "de_DE" here and "de-DE" below, which the table maps to 1031. A bare
  // "pl" matches no row and keeps LCID 0, but its name is still returned.
  value = value.substr(0, value.find_first_of(".@"));
  // The C and POSIX locales name no language: the choice goes on.
  if (value.empty() || value == "C" || value == "POSIX") return {};
  for (char& c : value)
    if (c == '_') c = '-';
  UserLocale locale;
  locale.name = text::Utf8ToUtf16(value);
  for (const auto& row : kLocales)
    if (text::EqualsNoCase(locale.name, text::Utf8ToUtf16(row.name))) locale.lcid = row.lcid;
  return locale;
}

ConfigNodePtr LoadTreeTextFile(const std::string& path) {
  FileContent content = ReadWholeFile(path, kMaxLanguageFileBytes);
  if (content.status != FileReadStatus::Ok) return nullptr;
  ConfigNodePtr doc = MakeConfigTree();
  if (!LoadConfigTree(doc.get(), kConfigDetectEncoding, content.bytes.data(),
                      static_cast<uint32_t>(content.bytes.size())))
    return nullptr;
  return doc;
}

std::optional<std::u16string> ReadProfileValue(const std::string& path, std::u16string_view section,
                                               std::u16string_view key) {
  FileContent content = ReadWholeFile(path, kMaxLanguageFileBytes);
  if (content.status != FileReadStatus::Ok) return std::nullopt;
  return ProfileValueInText(content.bytes, section, key);
}

std::optional<std::u16string> ProfileValueInText(std::string_view bytes, std::u16string_view section,
                                                 std::u16string_view key) {
  std::u16string textUnits;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    // Little-endian pairs after the byte-order mark; an odd last byte is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      textUnits += static_cast<char16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
  } else {
    size_t skip = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    textUnits = text::Utf8ToUtf16(bytes.substr(skip));
  }
  // Dropping '\r' at the end lets files with CR LF line ends work, as lines are split at '\n'
  // only.
  auto trim = [](std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.remove_suffix(1);
    return s;
  };
  bool inSection = false;
  std::u16string_view rest = textUnits;
  while (!rest.empty()) {
    size_t end = rest.find(u'\n');
    std::u16string_view line = trim(rest.substr(0, end));
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      size_t close = line.find(u']');
      // A header of another section, or one without ']', ends the current section.
      inSection = close != std::u16string_view::npos && text::EqualsNoCase(trim(line.substr(1, close - 1)), section);
      continue;
    }
    size_t eq = line.find(u'=');
    if (inSection && eq != std::u16string_view::npos && text::EqualsNoCase(trim(line.substr(0, eq)), key)) {
      std::u16string_view value = trim(line.substr(eq + 1));
      // One pair of matching quotes is removed after trimming, so blanks inside the quotes
      // survive. An entry with nothing after '=' gives an empty string, not "no value".
      if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return std::u16string(value);
    }
  }
  return std::nullopt;
}

ChosenLanguage ChooseLanguage(std::u16string_view modulePath, bool hasAppObject, const LanguageSources& sources) {
  fs::path path(Utf8(modulePath));
  std::u16string fileName = text::Utf8ToUtf16(path.filename().string());
  fs::path folder = path.parent_path() / "lang";
  std::error_code error;
  if (!fs::is_directory(folder, error)) return {};

  ChosenLanguage chosen;
  std::optional<std::u16string> code = RegistryCode(fileName, hasAppObject);
  // The profile function is unset by default, and calling an empty std::function throws. A
  // malformed entry counts as none, so the locale is still asked.
  if (!code && sources.profile) code = Code(sources.profile());
  if (!code && sources.locale) {
    UserLocale locale = sources.locale();
    std::u16string fromLocale = LangCodeFromLcid(static_cast<int32_t>(locale.lcid));
    if (fromLocale.empty()) {
      // A locale outside the known languages gives its prefix: "de-DE" has LCID 1031, which is not
      // in kLanguages, so the code becomes "de".
      std::u16string prefix = locale.name.substr(0, locale.name.find(u'-'));
      if (prefix.size() < 8) fromLocale = prefix;
    }
    code = Code(fromLocale);
    // A code guessed from the locale counts only if its .lang.cfg file exists. Russian is exempt
    // because TakeCode needs no files for it.
    if (code && locale.lcid != static_cast<uint32_t>(kRussianLcid) && !FileExists(folder / Utf8(*code + u".lang.cfg")))
      code.reset();
  }
  if (code) {
    chosen.code = *code;
    if (TakeCode(folder, fileName, chosen)) return chosen;
    // Clears the code, LCID and character set that the failed attempt left behind.
    chosen = ChosenLanguage{};
  }
  // "lang.ini" names the code when nothing else did or its file is missing.
  std::optional<std::u16string> ini = ReadProfileValue((folder / "lang.ini").string(), u"lang", u"lang");
  if (!ini || !IsLanguageCode(*ini)) return {};
  chosen.code = *ini;
  chosen.fromIni = true;
  // The result can be ignored: with fromIni set, TakeCode returns true even without a strings
  // file, and the code and LCID are kept.
  TakeCode(folder, fileName, chosen);
  return chosen;
}

}  // namespace qiro::admin
