/*
 * Finds the service's data folder below the common application data folder and creates what is
 * missing, for a configured group or else for the owner alone. GetDataFolder handles the parent
 * before the child, so that each new level gets its group and mode from CreateDataFolder. Failures
 * come back as false.
 */
#include "common/helpers/DataFolder.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Registry.h"

namespace qiro {
namespace {

using namespace win32;

bool EndsWithSeparator(std::u16string_view path) {
  return !path.empty() && (path.back() == u'/' || path.back() == u'\\');
}

// The group that shares the data folder, when one is configured and known.
std::optional<gid_t> DataGroup() {
  char16_t name[128];
  DWORD size = sizeof(name), type = 0;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qiro\\Platform", u"DataGroup", &type, name, &size) != ERROR_SUCCESS ||
      type != REG_SZ || !name[0])
    return std::nullopt;
  std::string group = text::Utf16ToUtf8(name);
  if (const struct group* g = getgrnam(group.c_str())) return g->gr_gid;
  return std::nullopt;
}

// Creates one folder of the data path when missing, with its access rules.
bool CreateDataFolder(const std::u16string& path) {
  // An existing folder returns here and keeps its group and mode; only a missing one gets them
  // below.
  if (GetFileAttributesW(path.c_str()) == FILE_ATTRIBUTE_DIRECTORY) return true;
  auto group = DataGroup();
  if (!CreateDirectoryPath(path, group ? 02770 : 0700)) return false;
  if (group) {
    std::string p = text::Utf16ToUtf8(path);
    // A umask can narrow the mode given at creation, so it is set again; the set-group-ID bit lets
    // new entries inherit the group. Uid -1 keeps the owner.
    if (chown(p.c_str(), uid_t(-1), *group) != 0 || chmod(p.c_str(), 02770) != 0) return false;
  }
  return true;
}

}  // namespace

bool AppendPathSeparator(std::u16string& path) {
  // False means nothing was appended, also when the path already ends in a separator. The 2 leaves
  // room for the separator and a NUL.
  if (EndsWithSeparator(path) || path.size() + 2 > kMaxPathLength) return false;
  path += u'/';
  return true;
}

bool GetDataFolder(std::u16string& path) {
  std::u16string folder;
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, TRUE)) return false;
  if (!EndsWithSeparator(folder)) folder += u'/';
  std::u16string qiro = folder + u"Qiro";
  std::u16string service = qiro + u"/QiroOPCService/";
  if (service.size() > kMaxPathLength) return false;
  if (!CreateDataFolder(qiro) || !CreateDataFolder(service.substr(0, service.size() - 1))) return false;
  path = service;
  return true;
}

bool CreateDirectoryPath(std::u16string_view path, unsigned mode) {
  if (path.empty()) return false;
  std::u16string p(path);
  DWORD attributes = GetFileAttributesW(p.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes == FILE_ATTRIBUTE_DIRECTORY;
  // For "/a/b" the cut is 2, so "/a" is ensured first. A missing relative name without a separator
  // gives false.
  size_t cut = p.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return false;
  // Cutting "/a" leaves the root, which exists.
  if (cut > 0 && !CreateDirectoryPath(p.substr(0, cut), mode)) return false;
  if (cut + 1 == p.size()) return true;  // a trailing separator: the parent was the folder
  BOOL created = mode ? CreateDirectoryModeW(p.c_str(), mode) : CreateDirectoryW(p.c_str(), nullptr);
  if (created) return true;
  // Made by someone else meanwhile: fine as long as it is a directory.
  return GetLastError() == ERROR_ALREADY_EXISTS && GetFileAttributesW(p.c_str()) == FILE_ATTRIBUTE_DIRECTORY;
}

bool SetCurrentDirectoryToFolder(std::u16string_view path, size_t fileNamePos) {
  if (fileNamePos == std::u16string_view::npos) {
    size_t cut = path.find_last_of(u"/\\");
    if (cut == std::u16string_view::npos) return false;
    fileNamePos = cut + 1;
  }
  if (fileNamePos == 0 || fileNamePos > path.size()) return false;
  std::u16string folder(path.substr(0, fileNamePos));
  // For "/a/b.txt" fileNamePos is 3 and the folder "/a/" becomes "/a"; the length test keeps the
  // root "/" whole.
  if (folder.size() > 1 && EndsWithSeparator(folder)) folder.pop_back();
  return SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

}  // namespace qiro
