/*
 * Finds the program's own path and resolves configured names against its folder. ResolveModulePath
 * works on text alone and does not look at the disk; it keeps the start offset of every removable
 * folder, so climbing is a cut at the last offset. MakeModulePath applies it to the running
 * program.
 */
#include "service/ModulePath.h"

#include <filesystem>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Modules.h"

namespace qiro::service {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsAbsoluteName(std::u16string_view name) {
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') return true;
  if (name.size() >= 3 && name[1] == u':') return true;
  return !name.empty() && name[0] == u'/';
}

bool AllDots(std::u16string_view part) { return part.find_first_not_of(u'.') == part.npos; }

}  // namespace

std::u16string GetModulePath() {
  std::u16string exe = win32::GetModuleFileNameW(nullptr);
  if (exe.empty()) return exe;
  return text::Utf8ToUtf16(std::filesystem::path(text::Utf16ToUtf8(exe)).lexically_normal().string());
}

std::optional<std::u16string> ResolveModulePath(std::u16string_view programFile, std::u16string_view name) {
  if (IsAbsoluteName(name)) {
    // kMaxPath counts the terminator, so 259 characters is the longest result.
    if (name.size() > kMaxPath - 1) return std::nullopt;
    return std::u16string(name);
  }

  size_t folderEnd = 0;
  for (size_t i = programFile.size(); i > 0; --i) {
    if (IsSeparator(programFile[i - 1])) {
      folderEnd = i;
      break;
    }
  }
  // The folder keeps its trailing separator, so parts can be appended directly.
  std::u16string result(programFile.substr(0, folderEnd));

  // Start offsets of the folders that may be removed; the root stays.
  std::vector<size_t> folders;
  size_t pos = 0;
  while (pos < result.size() && IsSeparator(result[pos])) ++pos;
  while (pos < result.size()) {
    // For "/opt/qiro/bin/" the offsets are 1, 5 and 10. The leading separator is in front of the
    // first one, so no climb can remove it.
    folders.push_back(pos);
    while (pos < result.size() && !IsSeparator(result[pos])) ++pos;
    while (pos < result.size() && IsSeparator(result[pos])) ++pos;
  }

  size_t i = 0;
  while (i < name.size()) {
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::u16string_view part = name.substr(i, end - i);
    bool hadSeparator = end < name.size();
    i = hadSeparator ? end + 1 : end;

    if (part.empty() || part == u".") continue;
    if (AllDots(part)) {
      size_t climb = part.size() - 1;  // ".." one folder, "..." two
      if (part.size() >= 4 || climb > folders.size()) return std::nullopt;
      for (; climb > 0; --climb) {
        // Cuts at the folder's first character and keeps the separator before it: "..\a.ini" from
        // "/opt/qiro/bin/" gives "/opt/qiro/a.ini".
        result.resize(folders.back());
        folders.pop_back();
      }
      continue;
    }
    // Appended parts can be climbed out of as well, so "x\..\y" ends as "y" in the program's
    // folder.
    folders.push_back(result.size());
    result.append(part);
    // A backslash from a configuration written on Windows separates folders
    // here too; Linux knows only '/'.
    if (hadSeparator) result.push_back(u'/');
  }

  if (result.size() > kMaxPath - 1) return std::nullopt;
  return result;
}

bool MakeModulePath(std::u16string_view name, std::u16string& out) {
  std::optional<std::u16string> path = ResolveModulePath(GetModulePath(), name);
  if (!path) return false;
  out = std::move(*path);
  return true;
}

}  // namespace qiro::service
