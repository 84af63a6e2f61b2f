/*
 * Keeps registry keys and values in two JSON files, one for the machine and one for the effective
 * user. Each file is one flat object: a member per key, named by its full path, holding that key's
 * values as "type" and "data" pairs. A call turns its handle into a hive and a path through
 * HiveOf. Reads then load the file afresh, while writes go through ModifyKey, which locks,
 * reloads, changes and replaces it. The state shared between threads is the set of open handles,
 * guarded by a mutex.
 */
#include "platform/win32/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "platform/text/Text.h"
#include "platform/win32/Errors.h"
#include "platform/win32/PlatformRoot.h"

namespace qiro::win32 {
namespace {

using nlohmann::json;

enum class Hive { Machine, User };

// What an HKEY other than the two predefined ones points to. It holds a location and no data, so
// each query through it sees what the store contains at that moment.
struct OpenKey {
  Hive hive;
  std::u16string path;  // without leading or trailing backslash
};

std::mutex g_keysMutex;
// A handle is valid exactly while its address is in this set; the address is looked up here before
// it is dereferenced.
std::set<OpenKey*> g_openKeys;

struct DefaultValue {
  const char16_t* key;
  const char16_t* name;
  DWORD dword;
};
// Platform facts that the helpers read, unless the store says otherwise.
constexpr DefaultValue kMachineDefaults[] = {
    {u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentMajorVersionNumber", 6},
    {u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentMinorVersionNumber", 1},
    {u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", u"EnableLUA", 1},
    {u"SOFTWARE\\Qiro\\Platform", u"ShlwapiVersion", 0x00060000},
};

std::string StoreFile(Hive hive) {
  if (hive == Hive::Machine) return PlatformPath("var/lib/qiro/registry/machine.json");
  return PlatformPath("var/lib/qiro/registry/users/" + std::to_string(geteuid()) + ".json");
}

bool EnsureStoreFolder(Hive hive) {
  if (!EnsureDirectory(PlatformPath("var/lib/qiro/registry"), 0755)) return false;
  // Every user keeps a file of their own in a shared, sticky folder.
  return hive == Hive::Machine || EnsureDirectory(PlatformPath("var/lib/qiro/registry/users"), 01777);
}

// Gives a path its one canonical form, which the prefix tests in HasDefaults and KeyExists rely
// on. "/SOFTWARE//Qiro/" becomes "SOFTWARE\Qiro": slashes turn into backslashes, leading and
// doubled ones are skipped, and a trailing one is popped at the end.
std::u16string Normalize(std::u16string_view path) {
  std::u16string out;
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

// Leaves `base` untouched for the predefined roots, so callers pass in an empty string and get the
// root path. For other handles the path is copied under the lock, because RegCloseKey may delete
// the object as soon as the lock is released.
std::optional<Hive> HiveOf(HKEY key, std::u16string& base) {
  if (key == HKEY_LOCAL_MACHINE) return Hive::Machine;
  if (key == HKEY_CURRENT_USER) return Hive::User;
  std::lock_guard lock(g_keysMutex);
  auto* open = reinterpret_cast<OpenKey*>(key);
  if (!g_openKeys.count(open)) return std::nullopt;
  base = open->path;
  return open->hive;
}

json LoadStore(const std::string& file) {
  std::ifstream in(file);
  if (!in) return json::object();
  // With exceptions switched off, malformed JSON yields a discarded value, which is not an object
  // and so reads as an empty store, just like a file that cannot be opened.
  json store = json::parse(in, nullptr, false);
  return store.is_object() ? store : json::object();
}

// A held lock of the store file for one read-modify-write.
class StoreLock {
 public:
  explicit StoreLock(const std::string& file) {
    // The lock sits on a separate file because saving replaces the store file by rename: a lock on
    // the store itself would stay with the old inode and no longer exclude the next writer.
    // Closing the descriptor releases it.
    fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool SaveStore(const std::string& file, const json& store, Hive hive) {
  return WriteFileAtomically(file, store.dump(2) + "\n", hive == Hive::Machine ? 0644 : 0600);
}

// The JSON name of a key or value that matches without case.
const std::string* FindNoCase(const json& object, std::u16string_view name) {
  if (!object.is_object()) return nullptr;
  // A linear scan, since the JSON object orders its names by exact bytes and cannot look them up
  // without case. The returned pointer refers into `object` and ends with the member it names.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (text::EqualsNoCase(text::Utf8ToUtf16(it.key()), name)) return &it.key();
  return nullptr;
}

// The character after the prefix must be a backslash, so that only whole path components match:
// "SOFTWARE\Microsoft" is a parent of a default key, but "SOFTWARE\Micro" is not, as the next
// character there is "s".
bool HasDefaults(Hive hive, std::u16string_view path) {
  if (hive != Hive::Machine) return false;
  for (const auto& d : kMachineDefaults) {
    std::u16string_view key = d.key;
    // The key itself or any of its parents exists by default.
    if (text::StartsWithNoCase(key, path) && (key.size() == path.size() || path.empty() || key[path.size()] == u'\\'))
      return true;
  }
  return false;
}

// A parent exists as soon as something is stored below it, although it has no member of its own:
// after creating "A\B", the key "A" can be opened too. The empty path, a hive's root, always
// exists.
bool KeyExists(Hive hive, const std::u16string& path) {
  if (path.empty() || HasDefaults(hive, path)) return true;
  json store = LoadStore(StoreFile(hive));
  for (auto it = store.begin(); it != store.end(); ++it) {
    std::u16string key = text::Utf8ToUtf16(it.key());
    if (text::StartsWithNoCase(key, path) && (key.size() == path.size() || key[path.size()] == u'\\')) return true;
  }
  return false;
}

HKEY NewKey(Hive hive, std::u16string path) {
  auto* key = new OpenKey{hive, std::move(path)};
  std::lock_guard lock(g_keysMutex);
  g_openKeys.insert(key);
  return reinterpret_cast<HKEY>(key);
}

std::u16string Join(const std::u16string& base, LPCWSTR sub) {
  std::u16string path = base;
  if (sub && *sub) {
    if (!path.empty()) path += u'\\';
    path += sub;
  }
  // Normalizing the joined text absorbs a subkey that brings its own leading backslash: "SOFTWARE"
  // with "\Qiro" gives "SOFTWARE\Qiro".
  return Normalize(path);
}

struct Value {
  DWORD type;
  std::u16string text;
  DWORD dword = 0;
};

// Looks in the store first and falls back to the built-in machine defaults. An entry whose type
// and data do not fit together counts as absent, so the default shows through it.
std::optional<Value> ReadValue(Hive hive, const std::u16string& path, LPCWSTR name) {
  std::u16string valueName = name ? name : u"";
  json store = LoadStore(StoreFile(hive));
  if (const std::string* key = FindNoCase(store, path)) {
    const json& values = store[*key];
    if (const std::string* v = FindNoCase(values, valueName)) {
      const json& entry = values.at(*v);
      const json* type = entry.is_object() && entry.contains("type") ? &entry.at("type") : nullptr;
      const json* data = entry.is_object() && entry.contains("data") ? &entry.at("data") : nullptr;
      if (type && data && *type == REG_DWORD && data->is_number_integer()) {
        int64_t v64 = data->get<int64_t>();
        // A DWORD holds 0 to 4294967295; a stored -1 or 4294967296 is passed over rather than
        // truncated.
        if (v64 >= 0 && v64 <= int64_t(UINT32_MAX)) return Value{REG_DWORD, {}, DWORD(v64)};
      }
      if (type && data && *type == REG_SZ && data->is_string())
        return Value{REG_SZ, text::Utf8ToUtf16(data->get<std::string>())};
    }
  }
  if (hive == Hive::Machine)
    for (const auto& d : kMachineDefaults)
      if (text::EqualsNoCase(d.key, path) && text::EqualsNoCase(d.name, valueName))
        return Value{REG_DWORD, {}, d.dword};
  return std::nullopt;
}

// Type and size are reported even when the buffer is too small, so a caller can allocate and ask
// again. The size is in bytes and includes the terminator: "abc" needs (3 + 1) * 2 = 8. With both
// `data` and `dataSize` null the call just tests that the value exists.
LONG CopyOut(const Value& value, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (type) *type = value.type;
  std::u16string textData = value.text + u'\0';
  const void* bytes = value.type == REG_DWORD ? static_cast<const void*>(&value.dword) : textData.data();
  DWORD size = value.type == REG_DWORD ? 4 : DWORD(textData.size() * sizeof(char16_t));
  if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD capacity = *dataSize;
  *dataSize = size;
  if (!data) return ERROR_SUCCESS;
  if (capacity < size) return ERROR_MORE_DATA;
  std::memcpy(data, bytes, size);
  return ERROR_SUCCESS;
}

// Applies `change` to the stored object of one key, atomically.
template <class Change>
LONG ModifyKey(Hive hive, const std::u16string& path, Change change) {
  if (!EnsureStoreFolder(hive)) return LONG(ErrorFromErrno(errno));
  std::string file = StoreFile(hive);
  StoreLock lock(file);
  if (!lock.held()) return LONG(ErrorFromErrno(errno));
  // The store must be loaded after the lock is taken; a copy read earlier could lack another
  // process's write, and saving it would undo that write.
  json store = LoadStore(file);
  const std::string* existing = FindNoCase(store, path);
  // A copy, not a reference: the stored spelling of the key is kept when there is one, and the
  // caller's spelling is used only for a new key.
  std::string keyName = existing ? *existing : text::Utf16ToUtf8(path);
  json& values = store[keyName];
  if (!values.is_object()) values = json::object();
  LONG result = change(values);
  // An error from `change` leaves the file as it was, including the empty key object that
  // store[keyName] may just have added in memory.
  if (result != LONG(ERROR_SUCCESS)) return result;
  if (!SaveStore(file, store, hive)) return LONG(ErrorFromErrno(errno));
  return LONG(ERROR_SUCCESS);
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
  std::u16string base;
  auto hive = HiveOf(key, base);
  if (!hive || !result) return LONG(ERROR_INVALID_HANDLE);
  std::u16string path = Join(base, subKey);
  if (!KeyExists(*hive, path)) return LONG(ERROR_FILE_NOT_FOUND);
  *result = NewKey(*hive, path);
  return LONG(ERROR_SUCCESS);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPCWSTR, DWORD, REGSAM, void*, HKEY* result, DWORD* disposition) {
  std::u16string base;
  auto hive = HiveOf(key, base);
  if (!hive || !result) return LONG(ERROR_INVALID_HANDLE);
  std::u16string path = Join(base, subKey);
  bool existed = KeyExists(*hive, path);
  if (!existed) {
    // A change that does nothing is enough here: ModifyKey itself adds the empty object for the
    // missing key and saves it.
    LONG r = ModifyKey(*hive, path, [](json&) { return LONG(ERROR_SUCCESS); });
    if (r != LONG(ERROR_SUCCESS)) return r;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewKey(*hive, path);
  return LONG(ERROR_SUCCESS);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  std::u16string path;
  auto hive = HiveOf(key, path);
  if (!hive) return LONG(ERROR_INVALID_HANDLE);
  auto value = ReadValue(*hive, path, valueName);
  if (!value) return LONG(ERROR_FILE_NOT_FOUND);
  return CopyOut(*value, type, data, dataSize);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  std::u16string path;
  auto hive = HiveOf(key, path);
  if (!hive) return LONG(ERROR_INVALID_HANDLE);
  json entry;
  if (type == REG_DWORD && data && dataSize == 4) {
    DWORD v;
    std::memcpy(&v, data, 4);
    entry = {{"type", REG_DWORD}, {"data", v}};
  } else if (type == REG_SZ && (data || dataSize == 0)) {
    // Copies whole UTF-16 units only, so 7 bytes give 3 characters. The text is then cut at its
    // first null, which makes the terminator optional and drops whatever follows it.
    std::u16string textValue(dataSize / sizeof(char16_t), u'\0');
    if (dataSize) std::memcpy(textValue.data(), data, textValue.size() * sizeof(char16_t));
    if (auto nul = textValue.find(u'\0'); nul != std::u16string::npos) textValue.resize(nul);
    entry = {{"type", REG_SZ}, {"data", text::Utf16ToUtf8(textValue)}};
  } else {
    return LONG(ERROR_INVALID_PARAMETER);
  }
  std::u16string name = valueName ? valueName : u"";
  return ModifyKey(*hive, path, [&](json& values) {
    // Reuses the stored spelling of the name; otherwise setting "Path" after "PATH" would leave
    // two members that compare equal.
    const std::string* existing = FindNoCase(values, name);
    values[existing ? *existing : text::Utf16ToUtf8(name)] = entry;
    return LONG(ERROR_SUCCESS);
  });
}

// Removes stored values only. Deleting one that overrides a built-in default makes the default
// visible again, and the key stays even when its last value goes.
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  std::u16string path;
  auto hive = HiveOf(key, path);
  if (!hive) return LONG(ERROR_INVALID_HANDLE);
  std::u16string name = valueName ? valueName : u"";
  return ModifyKey(*hive, path, [&](json& values) {
    const std::string* existing = FindNoCase(values, name);
    if (!existing) return LONG(ERROR_FILE_NOT_FOUND);
    // Erases through a copy of the name, because `existing` points at the key string inside the
    // member being destroyed.
    values.erase(std::string(*existing));
    return LONG(ERROR_SUCCESS);
  });
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return LONG(ERROR_SUCCESS);
  auto* open = reinterpret_cast<OpenKey*>(key);
  {
    std::lock_guard lock(g_keysMutex);
    // Erasing under the lock decides who owns the object: of two threads closing the same handle,
    // one gets to the delete and the other gets ERROR_INVALID_HANDLE.
    if (!g_openKeys.erase(open)) return LONG(ERROR_INVALID_HANDLE);
  }
  delete open;
  return LONG(ERROR_SUCCESS);
}

DWORD SHGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD* type, void* data, DWORD* dataSize) {
  HKEY opened = nullptr;
  LONG r = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
  if (r != LONG(ERROR_SUCCESS)) return DWORD(r);
  r = RegQueryValueExW(opened, value, nullptr, type, static_cast<BYTE*>(data), dataSize);
  // The temporary key is closed whether or not the query succeeded; `r` keeps the query's result.
  RegCloseKey(opened);
  return DWORD(r);
}

}  // namespace qiro::win32
