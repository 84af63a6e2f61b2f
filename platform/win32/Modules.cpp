/*
 * Maps Win32 module calls onto the dynamic loader, with the dlopen handle itself serving as the
 * HMODULE. Bare names go through LibraryFileName before a lookup or a load, while names starting
 * with '/' are used as paths. Lookups hand out handles without a reference; LoadLibraryW takes
 * one, which FreeLibrary gives back. The version record is read from the notes of the module as
 * mapped in memory, found by load address and name. The shared state is the program path override,
 * kept under its mutex, and the program's own handle, opened once.
 */
#include "platform/win32/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"

namespace qiro::win32 {
namespace {

std::mutex g_overrideMutex;
std::u16string g_programOverride;

std::string ProgramPathUtf8() {
  {
    std::lock_guard lock(g_overrideMutex);
    if (!g_programOverride.empty()) return text::Utf16ToUtf8(g_programOverride);
  }
  // readlink cuts a long path off silently and adds no terminator, so a result that fills the
  // buffer may be incomplete. Only a shorter one is accepted: 256 bytes read into 256 lead to
  // another try with 512.
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (size_t(n) < path.size()) {
      path.resize(size_t(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HMODULE ProgramHandle() {
  // Opened on first use and never closed, so comparing a module with this pointer is enough to
  // recognise the program.
  static void* self = dlopen(nullptr, RTLD_NOW);
  return static_cast<HMODULE>(self);
}

// The handle of a loaded module without keeping a reference.
HMODULE HandleOfLoaded(const char* path) {
  // RTLD_NOLOAD succeeds only for a library already in the process, yet it still adds a reference,
  // which the close below gives back.
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  dlclose(h);  // the module stays: someone else holds it
  return static_cast<HMODULE>(h);
}

link_map* LinkMapOf(HMODULE module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct SearchByName {
  std::string fileName;
  std::string found;
};

int MatchBaseName(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SearchByName*>(data);
  // Entries with an empty name, such as the main program, are passed over. A nonzero return ends
  // the iteration, so the first match wins.
  if (info->dlpi_name && *info->dlpi_name && BaseName(info->dlpi_name) == search->fileName) {
    search->found = info->dlpi_name;
    return 1;
  }
  return 0;
}

// Carries the module's identity into the dl_iterate_phdr callback and the record back out.
struct NoteSearch {
  ElfW(Addr) base;
  std::string name;
  VersionRecord record;
  bool found;
};

constexpr uint32_t kVersionNoteType = 1;

// Walks the notes of one PT_NOTE segment for the "QIRO" version note.
bool ReadVersionNote(const unsigned char* p, size_t size, VersionRecord* out) {
  // Name and descriptor are each padded to four bytes. A 5-byte name takes 8, so the record starts
  // 12 + 8 = 20 bytes into its note.
  auto align4 = [](size_t n) { return (n + 3) & ~size_t(3); };
  // Each note starts with three 32-bit words, so a rest of fewer than 12 bytes cannot hold another
  // one.
  while (size >= 12) {
    uint32_t nameSize, descSize, type;
    std::memcpy(&nameSize, p, 4);
    std::memcpy(&descSize, p + 4, 4);
    std::memcpy(&type, p + 8, 4);
    size_t total = 12 + align4(nameSize) + align4(descSize);
    if (total > size) return false;
    // The name size of 5 counts the terminating zero, which the comparison covers as well.
    if (type == kVersionNoteType && nameSize == 5 && std::memcmp(p + 12, "QIRO", 5) == 0 &&
        descSize == sizeof(VersionRecord)) {
      std::memcpy(out, p + 12 + 8, sizeof(VersionRecord));
      return out->magic == kVersionRecordMagic;
    }
    p += total;
    size -= total;
  }
  return false;
}

int FindVersionNote(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<NoteSearch*>(data);
  // Zero moves on to the next loaded object. A null name counts as empty here, just as it does
  // when the search is filled in.
  if (info->dlpi_addr != search->base || search->name != (info->dlpi_name ? info->dlpi_name : "")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto* start = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    if (ReadVersionNote(start, ph.p_memsz, &search->record)) {
      search->found = true;
      break;
    }
  }
  // The module has been visited, so the iteration stops with or without a note; `found` tells the
  // caller which.
  return 1;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::u16string GetModuleFileNameW(HMODULE module) {
  if (!module || module == ProgramHandle()) return text::Utf8ToUtf16(ProgramPathUtf8());
  link_map* map = LinkMapOf(module);
  if (!map || !map->l_name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
  }
  // The loader lists the main program under an empty name, so its path has to come from elsewhere.
  if (!*map->l_name) return text::Utf8ToUtf16(ProgramPathUtf8());
  return text::Utf8ToUtf16(map->l_name);
}

std::u16string GetProgramFolder() {
  std::string path = ProgramPathUtf8();
  auto slash = path.find_last_of('/');
  // A slash at position 0 is kept: "/app" gives "/", while "/opt/q/app" gives "/opt/q". A path
  // without a slash, including an empty one, gives ".".
  return text::Utf8ToUtf16(slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1));
}

std::u16string LibraryFileName(std::u16string_view name) {
  std::u16string lower = text::ToLowerCopy(name);
  if (lower.size() >= 3 && lower.ends_with(u".so")) return std::u16string(name);
  // A bare ".dll" is not cut down to nothing, because the size must exceed 4.
  if (lower.size() > 4 && lower.ends_with(u".dll")) lower.resize(lower.size() - 4);
  // A name that already has the prefix gets no second one: "LibFoo.dll" becomes "libfoo.so".
  if (!lower.starts_with(u"lib")) lower = u"lib" + lower;
  return lower + u".so";
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return ProgramHandle();
  std::string path = text::Utf16ToUtf8(name);
  HMODULE h = nullptr;
  if (path.starts_with('/')) {
    h = HandleOfLoaded(path.c_str());
  } else {
    SearchByName search{text::Utf16ToUtf8(LibraryFileName(name)), {}};
    dl_iterate_phdr(&MatchBaseName, &search);
    if (!search.found.empty()) h = HandleOfLoaded(search.found.c_str());
  }
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

HMODULE GetModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!map->l_name || !*map->l_name) return ProgramHandle();
  return HandleOfLoaded(map->l_name);
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = text::Utf16ToUtf8(name);
  if (!path.starts_with('/'))
    path = text::Utf16ToUtf8(GetProgramFolder()) + "/" + text::Utf16ToUtf8(LibraryFileName(name));
  // Checked before dlopen, which reports a missing file and an unusable one alike with null; the
  // two need different error codes.
  if (!FileExists(path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  // The program's handle is refused, since ProgramHandle keeps using it for the life of the
  // process.
  if (!module || module == ProgramHandle() || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetModuleVersionRecord(HMODULE module, VersionRecord* record) {
  link_map* map = LinkMapOf(module ? module : ProgramHandle());
  // Without a link map the iteration is skipped and `found` stays false, which ends in the same
  // error as a module without a record.
  NoteSearch search{map ? map->l_addr : 0, map && map->l_name ? map->l_name : "", {}, false};
  if (map) dl_iterate_phdr(&FindVersionNote, &search);
  if (!search.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *record = search.record;
  return TRUE;
}

namespace test {
void SetProgramPath(const std::u16string& path) {
  std::lock_guard lock(g_overrideMutex);
  g_programOverride = path;
}
}  // namespace test

}  // namespace qiro::win32
