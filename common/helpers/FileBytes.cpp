#include "common/helpers/FileBytes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/text/Text.h"

namespace qiro {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The size by seeking to the end; -1 when it cannot be had.
long FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

std::string LoadFileBytes(std::u16string_view path) {
  std::string bytes;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(text::Utf16ToUtf8(path).c_str(), "rb"));
  struct stat info{};
  // A directory opens for reading here; it has no bytes to give.
  if (file && fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
    const long size = FileSize(file.get());
    if (size > 0 && size_t(size) <= kMaxFileBytes) {
      bytes.resize(size_t(size));
      if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) bytes.clear();
    }
  }
  errno = 0;
  return bytes;
}

}  // namespace qiro
