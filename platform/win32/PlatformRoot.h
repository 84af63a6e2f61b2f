// The platform root: QIRO_ROOT (default "/") relocates everything this layer
// keeps on disk, so that tests give each case a root of its own. Read anew on
// every call. Paths are UTF-8.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qiro::win32 {

std::string PlatformRoot();
// `relative` joined to the root ("run/qiro" -> "$QIRO_ROOT/run/qiro").
std::string PlatformPath(std::string_view relative);
// Creates the directory and its missing parents (new ones with `mode`);
// true when it ends up a directory.
bool EnsureDirectory(const std::string& path, mode_t mode);
// Replaces the file's content as a whole: temporary file, fsync, rename. A
// new file gets `mode`. False (errno set) when any step fails; the old
// content then stays.
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode);

}  // namespace qiro::win32
