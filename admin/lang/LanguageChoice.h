// Which language a module shows: registry, application profile, the user's
// locale, "lang.ini", else Russian; and the strings file of that language
// from the "lang" folder beside the module.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/doc/ConfigNode.h"

namespace qiro::admin {

inline constexpr int32_t kRussianLcid = 1049;
inline constexpr int32_t kRussianCharset = 204;

// A language code that may become part of a file name: [A-Za-z0-9-]{1,7}.
bool IsLanguageCode(std::u16string_view code);

// The seven languages the program knows by code; 0 / empty when not there.
int32_t LcidFromLangCode(std::u16string_view code);
std::u16string LangCodeFromLcid(int32_t lcid);
// Font character set for an LCID: 238, 204, 186 or 0.
int32_t CharsetFromLcid(int32_t lcid);

// The user's locale: its LCID and its name ("de-DE").
struct UserLocale {
  uint32_t lcid = 0;
  std::u16string name;
};
// From the environment (LC_ALL, LC_MESSAGES, LANG); unknown languages have
// LCID 0; "C", "POSIX" or nothing set give no locale at all (empty name).
UserLocale UserLocaleFromEnvironment();

// The sources besides the registry and the files; tests replace them.
struct LanguageSources {
  // The application profile's "lang" entry of section "lang".
  std::function<std::u16string()> profile;
  std::function<UserLocale()> locale = UserLocaleFromEnvironment;
};

struct ChosenLanguage {
  std::u16string code;  // empty: Russian, the module's own resources
  int32_t lcid = kRussianLcid;
  int32_t charset = kRussianCharset;
  bool fromIni = false;
  // The "module" element of the strings file for the module's file name,
  // detached from its document; null without texts.
  ConfigNodePtr module;
};

// The choice for the module at `modulePath` (UTF-16 path of the program or
// library). `hasAppObject`: the module is the program (the registry key has
// no per-module subkey).
ChosenLanguage ChooseLanguage(std::u16string_view modulePath, bool hasAppObject, const LanguageSources& sources);

// Reads a whole tree-text file into a new document (code page detected);
// null when the file is missing or unreadable.
ConfigNodePtr LoadTreeTextFile(const std::string& path);

// GetPrivateProfileString: the value of `key` in `[section]` of an INI file,
// or nothing.
std::optional<std::u16string> ReadProfileValue(const std::string& path, std::u16string_view section,
                                               std::u16string_view key);
// The same in the bytes of such a file (UTF-16 with its byte-order mark,
// else UTF-8).
std::optional<std::u16string> ProfileValueInText(std::string_view bytes, std::u16string_view section,
                                                 std::u16string_view key);

}  // namespace qiro::admin
