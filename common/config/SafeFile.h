// File access for files that hold credentials: whole-file reads that tell a
// missing file from one that cannot be read, exclusive creation with
// owner-only modes, and replacement by write-temporary, fsync, rename.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qiro {

enum class FileReadStatus {
  Ok,
  Missing,     // no such file
  Unreadable,  // exists (or cannot be looked at) but cannot be read whole
};

// Why a file that exists was not read.
enum class FileRefusal {
  None,
  NotRegular,  // a folder, FIFO, device or socket
  TooLarge,    // above the reader's cap
  Failed,      // opening or reading failed (see `error`)
};

struct FileContent {
  FileReadStatus status = FileReadStatus::Missing;
  std::string bytes;
  FileRefusal refusal = FileRefusal::None;
  int error = 0;  // errno of a failed open or read
};

// Configuration documents read from files or layer items are refused above
// this size: far above any real one.
inline constexpr size_t kMaxConfigDocumentBytes = 64u << 20;

// Reads a regular file of at most `maxBytes`; anything else is Unreadable.
// Opening never blocks (a FIFO is refused, not waited on) and nothing but a
// regular file is read.
FileContent ReadWholeFile(const std::string& path, size_t maxBytes);

// Why the file was not read, for a log line: "not a regular file", "larger
// than N bytes", or the error's text. Empty when it was read.
std::string FileRefusalText(const FileContent& content, size_t maxBytes);

// Mode for a new credentials file in `folder`: owner-only (0600), or owner
// and group (0660) when the folder is group-writable, i.e. shared on purpose
// by a group of service and administrator accounts.
mode_t CredentialFileMode(const std::string& folder);

// Creates a file that does not exist yet, with exactly `mode`, holding
// `bytes` (synced to disk). False when it exists already or cannot be
// created or written whole; a file part-written is removed again.
bool CreateNewFile(const std::string& path, mode_t mode, std::string_view bytes = {});

// Replaces the content of an existing regular file that this process may
// write: a temporary file in the same folder gets the bytes, the old file's
// mode, owner and group, is fsynced and renamed over the old one. A symbolic
// link is followed: the temporary file lies beside the file it names and
// replaces that file, the link stays. Temporary files that an interrupted
// replacement of the same file left behind are removed first. False on any
// failure, the old file then stays as it was and errno says why; a missing
// file is never created.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

// Removes the temporary files that interrupted replacements of the file at
// `path` (through symbolic links) left behind: each is a full copy of an
// earlier content.
void RemoveStaleTemporaries(const std::string& path);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace qiro
