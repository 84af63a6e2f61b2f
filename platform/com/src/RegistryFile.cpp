// The trusted class registry file and the shared objects it names.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/com/ComError.h"
#include "platform/com/src/ClassRegistry.h"
#include "platform/text/Text.h"
#include "platform/win32/PlatformRoot.h"

namespace qiro::com {
namespace {

// Reads the file when it is a regular file owned by root or by us and not
// writable by group or others; `problem` says why not.
std::optional<std::string> ReadTrustedFile(const std::string& path, std::string* problem = nullptr) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (problem) *problem = path + " " + why;
    return std::nullopt;
  };
  // The checks below use the open descriptor, not the path, so they apply to the very file that is
  // then read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("is missing");
  std::optional<std::string> content;
  struct stat st {};
  // The size must stay below 1 MiB (1048576 bytes), which also bounds the buffer allocated from
  // it.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
      !(st.st_mode & (S_IWGRP | S_IWOTH)) && st.st_size < (1 << 20)) {
    std::string data(size_t(st.st_size), '\0');
    // A short read counts as failure, so a partly read file never reaches the parser.
    ssize_t n = read(fd, data.data(), data.size());
    if (n == ssize_t(data.size())) content = std::move(data);
  }
  close(fd);
  if (!content) return fail("is ignored (not a file of root or this user, writable by others, or too large)");
  return content;
}

std::optional<GUID> GuidFrom(const nlohmann::json& v) {
  GUID g;
  // The type test comes first because get would throw on a value that is not a string. ParseGuid
  // fills g only on success.
  if (!v.is_string() || !ParseGuid(text::Utf8ToUtf16(v.get<std::string>()), g)) return std::nullopt;
  return g;
}

// Turns one entry of the classes array into a record, or gives nullopt if any part is malformed. A
// CLSID, a module and a factory symbol are required; the other keys may be absent.
std::optional<detail::ClassRecord> ParseClass(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  detail::ClassRecord record;
  ClassRegistration& reg = record.registration;
  // A missing key becomes a JSON null, which GuidFrom rejects like any other non-string.
  auto clsid = GuidFrom(entry.value("clsid", nlohmann::json()));
  if (!clsid || *clsid == GUID_NULL) return std::nullopt;
  reg.clsid = *clsid;
  // Separates an absent key, which gives an empty string, from one of the wrong type, which gives
  // nullopt and fails the entry. The name hides the text namespace only for plain use; before ::
  // the compiler still finds the namespace.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = entry.find(key);
    if (it == entry.end()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto progId = text("progId"), userType = text("userType"), module = text("module"), symbol = text("factory");
  if (!progId || !userType || !module || !symbol || module->empty() || symbol->empty()) return std::nullopt;
  reg.progId = text::Utf8ToUtf16(*progId);
  reg.userType = text::Utf8ToUtf16(*userType);
  record.module = *module;
  record.symbol = *symbol;
  // Contexts add up as flags, and an unknown word fails the whole entry instead of being skipped.
  for (const auto& c : entry.value("contexts", nlohmann::json::array())) {
    if (c == "inproc")
      reg.contexts |= CLSCTX_INPROC_SERVER;
    else if (c == "local")
      reg.contexts |= CLSCTX_LOCAL_SERVER;
    else
      return std::nullopt;
  }
  for (const auto& c : entry.value("categories", nlohmann::json::array())) {
    auto cat = GuidFrom(c);
    if (!cat) return std::nullopt;
    reg.categories.push_back(*cat);
  }
  // Needs a named variable: items() refers to the object it is called on, and a temporary could be
  // gone before the loop runs.
  const nlohmann::json values = entry.value("values", nlohmann::json::object());
  if (!values.is_object()) return std::nullopt;
  for (const auto& [name, value] : values.items()) {
    if (!value.is_string()) return std::nullopt;
    record.values.emplace(name, value.get<std::string>());
  }
  return record;
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink adds no NUL, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, size_t(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Guards the one load of the default file; LoadClassRegistryFile does not go through it and reads
// its file on each call.
std::once_flag gDefaultLoaded;
std::string gDefaultProblem;  // set once, under gDefaultLoaded

// Classes are added only after the whole file has parsed, so a failure adds none. The reason goes
// to problem when the caller passes one.
HRESULT LoadRegistryFile(const std::string& path, std::string* problem) {
  auto content = ReadTrustedFile(path, problem);
  if (!content) return REGDB_E_READREGDB;
  auto records = detail::ParseClassRegistryText(*content);
  if (!records) {
    if (problem) *problem = path + " is not valid";
    return REGDB_E_READREGDB;
  }
  detail::AddFileClasses(std::move(*records));
  return S_OK;
}

}  // namespace

std::string DefaultClassRegistryPath() { return win32::PlatformPath("etc/qiro/com-classes.json"); }

HRESULT LoadClassRegistryFile(const std::string& path) { return LoadRegistryFile(path, nullptr); }

namespace detail {

std::optional<std::vector<ClassRecord>> ParseClassRegistryText(std::string_view content) {
  // With exceptions off, a syntax error yields a discarded value, tested first on the next line.
  auto doc = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("classes") || !doc["classes"].is_array())
    return std::nullopt;
  std::vector<ClassRecord> records;
  for (const auto& entry : doc["classes"]) {
    auto record = ParseClass(entry);
    if (!record) return std::nullopt;  // all or nothing
    records.push_back(std::move(*record));
  }
  return records;
}

void EnsureRegistryFileLoaded() {
  // Concurrent callers wait until the first load ends. Its result is dropped here; a failure shows
  // only through gDefaultProblem.
  std::call_once(gDefaultLoaded, [] { LoadRegistryFile(DefaultClassRegistryPath(), &gDefaultProblem); });
}

std::string RegistryFileProblem() {
  // Loading first makes the string final, so it can be read without a lock. It is empty when the
  // file loaded.
  EnsureRegistryFileLoaded();
  return gDefaultProblem;
}

// Resolves the factory of a class from its shared object.
HRESULT LoadFileFactory(const ClassRecord& record, ComPtr<IClassFactory>& factory) {
  static std::mutex mutex;
  static std::map<std::string, void*> modules;  // loaded once, never unloaded
  // A bare name is looked for beside the program: with /opt/app/bin/server, x.so becomes
  // /opt/app/bin/x.so. The slash in the result also keeps dlopen from searching the library path.
  std::string path =
      record.module.find('/') == std::string::npos ? ProgramFolder() + "/" + record.module : record.module;
  void* handle;
  {
    // Held across dlopen so that two threads do not load the same path twice, and released before
    // the factory entry is called.
    std::lock_guard lock(mutex);
    auto it = modules.find(path);
    if (it == modules.end()) {
      // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL
      // keeps the module's symbols from serving later modules.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        // Fetched at once, since a later dl call can replace the message. A failed load is not
        // stored, so the next request tries again.
        const char* why = dlerror();
        SetErrorDescription(text::Utf8ToUtf16(why ? why : path + ": cannot be loaded"));
        return HRESULT_FROM_WIN32(126);  // ERROR_MOD_NOT_FOUND
      }
      it = modules.emplace(path, handle).first;
    }
    handle = it->second;
  }
  auto entry = reinterpret_cast<FactoryEntry>(dlsym(handle, record.symbol.c_str()));
  if (!entry) {
    SetErrorDescription(text::Utf8ToUtf16(path + " has no " + record.symbol));
    return HRESULT_FROM_WIN32(127);  // ERROR_PROC_NOT_FOUND
  }
  HRESULT hr = entry(record.registration.clsid, IClassFactory::kIid, factory.ReleaseAndGetVoidAddressOf());
  // Turns success without a factory into an error, so callers can rely on a non-null factory
  // whenever the result is a success.
  if (SUCCEEDED(hr) && !factory) hr = CO_E_ERRORINDLL;
  return hr;
}

}  // namespace detail
}  // namespace qiro::com
