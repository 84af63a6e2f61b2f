/*
 * Reduces a size-capped file read to its bytes, so a failed read and an empty file look alike.
 */
#include "common/config/FileBytes.h"

#include <cerrno>

#include "common/config/SafeFile.h"
#include "platform/text/Text.h"

namespace qiro {

std::string LoadFileBytes(std::u16string_view path) {
  FileContent content = ReadWholeFile(text::Utf16ToUtf8(path), kMaxFileBytes);
  errno = 0;
  return content.status == FileReadStatus::Ok ? std::move(content.bytes) : std::string();
}

}  // namespace qiro
