// Paths and folders: the data folder of the system and nested directories.
// Paths are POSIX paths; the separator appended is '/'.
#pragma once

#include <string>
#include <string_view>

namespace qiro {

// The longest path these helpers build (the system's 260-character paths
// with their terminator): longer results fail instead of being cut.
constexpr size_t kMaxPathLength = 259;

// Appends '/' and returns true, unless the path already ends with '/' or
// '\\', or the result would not leave room for one more character
// (length + 2 > kMaxPathLength).
bool AppendPathSeparator(std::u16string& path);

// "<common application data>/Qiro/QiroOPCService/", created when missing
// (new folders owner-only, or 02770 for the group named by the registry
// value HKLM "SOFTWARE\Qiro\Platform" "DataGroup" when the service and the
// administrator run as different users). False when the common folder cannot
// be had, the folder cannot be created, or the path gets too long.
bool GetDataFolder(std::u16string& path);

// Creates the directory and its missing parents. True when the path ends up
// an existing directory; false when it (or a parent) is a file or cannot be
// created. "Already exists as a directory" counts as success, also when
// another process creates it at the same moment; the root always exists.
// New directories get `mode` (not narrowed by the umask), or the umask's
// default when mode is 0.
bool CreateDirectoryPath(std::u16string_view path, unsigned mode = 0);

// Sets the current directory to the folder part of `path` (the part before
// `fileNamePos`, or before the file name after the last '/' or '\\').
// False when the path has no folder part or the change fails.
bool SetCurrentDirectoryToFolder(std::u16string_view path, size_t fileNamePos = std::u16string_view::npos);

}  // namespace qiro
