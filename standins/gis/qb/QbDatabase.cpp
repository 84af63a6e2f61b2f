// IDatabase and IDatabaseLocation of the stand-in database library.
#include <sys/stat.h>

#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

#include "standins/gis/qb/QbObjects.h"

namespace qiro::qb {

using gisstandin::Fail;
using gisstandin::OutText;
using gisstandin::OutText16;
using gisstandin::Utf16;
using gisstandin::Utf8;
using gisstore::StoreCode;
using gisstore::StoreError;

bool DatabaseState::Try(const std::function<void()>& work) {
  try {
    work();
    ClearError();
    return true;
  } catch (const StoreError& e) {
    SetError(gisstandin::ErrorCodeOf(e.code()), Utf16(e.what()));
  } catch (const std::exception& e) {
    SetError(gisstandin::ErrorCodeOf(StoreCode::Sql), Utf16(e.what()));
  }
  return false;
}

namespace {

struct OpenFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::string sourcesRoot;
  std::shared_ptr<gisstore::DatabaseFile> file;
  // Unchanged: the path still names the file, which needs no look.
  gisstore::FileWatch watch;
  std::chrono::steady_clock::time_point opened;
};

// Bound on the connections a thread keeps that no database object uses.
constexpr size_t kKeptConnections = 32;

// A file write-protected when it was opened gives a connection that refuses
// every write, even once the file may be written. Such a connection is
// opened anew, at most once a second (a writer's shortest usual period), so
// that writes go through once the file is writable.
constexpr auto kReadOnlyReopenPause = std::chrono::seconds(1);

bool ReopenDue(const OpenFile& open) {
  return open.file->db().ReadOnly() && std::chrono::steady_clock::now() - open.opened >= kReadOnlyReopenPause;
}

}  // namespace

std::shared_ptr<gisstore::DatabaseFile> SharedDatabaseFile(const std::string& path, const std::string& sourcesRoot) {
  // Per thread: a connection is used by one thread at a time.
  thread_local std::map<std::string, OpenFile> open;
  auto found = open.find(path);
  if (found != open.end() && ReopenDue(found->second)) {
    open.erase(found);
    found = open.end();
  }
  if (found != open.end() && found->second.sourcesRoot == sourcesRoot && !found->second.watch.Changed())
    return found->second.file;
  // Watched before the look, so that a change in between is not missed.
  gisstore::FileWatch watch(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (found != open.end()) open.erase(found);
    throw gisstore::StoreError(gisstore::StoreCode::NotFound, "cannot open the file: no such file");
  }
  // A file replaced or moved away since is another file: open it anew.
  if (found != open.end() && found->second.device == info.st_dev && found->second.inode == info.st_ino &&
      found->second.sourcesRoot == sourcesRoot) {
    found->second.watch = std::move(watch);
    return found->second.file;
  }
  if (found != open.end()) open.erase(found);
  if (open.size() >= kKeptConnections) {
    for (auto it = open.begin(); it != open.end();) it = it->second.file.use_count() == 1 ? open.erase(it) : ++it;
  }
  auto file = std::make_shared<gisstore::DatabaseFile>(path, sourcesRoot);
  open[path] = {info.st_dev, info.st_ino, sourcesRoot, file, std::move(watch), std::chrono::steady_clock::now()};
  return file;
}

namespace {

std::string Sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw gisstore::StoreError(gisstore::StoreCode::Sql, "no digest");
  return std::string(reinterpret_cast<char*>(digest), length);
}

// What the account list says now: the digest of its contents (a small file).
std::string AccountsStamp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Sha256(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The login of a server path, with the password only as its digest.
std::string LoginKey(const gisstore::Places& places, const gisstore::ServerPath& path) {
  return places.home + '\n' + path.host + '\n' + (path.osLogin ? std::string("$os") : path.user) + '\n' +
         Sha256(path.password);
}

// The local file of a server path whose login the account list accepts. An
// accepted login is not checked again (the password hash is slow on purpose)
// while the account list stays as it was.
std::string AllowedServerFile(const gisstore::Places& places, const std::string& path) {
  thread_local std::map<std::string, std::string> accepted;  // login -> account list digest
  auto parsed = gisstore::ParseServerPath(path);
  if (!parsed) throw gisstore::StoreError(gisstore::StoreCode::BadName, "not a server path");
  const std::string key = LoginKey(places, *parsed);
  const std::string stamp = AccountsStamp(places.AccountsFile());
  auto found = accepted.find(key);
  if (found == accepted.end() || found->second != stamp) {
    if (found != accepted.end()) accepted.erase(found);
    if (!gisstore::AccountAllows(places, *parsed))
      throw gisstore::StoreError(gisstore::StoreCode::Denied, "access denied to " + parsed->Display());
    accepted.emplace(key, stamp);
  }
  return gisstore::MapServerPath(places, *parsed);
}

class Database final : public ComObject<IDatabase, IDatabaseLocation> {
 public:
  Database() : state_(std::make_shared<DatabaseState>()) {}

  HRESULT raw_Open(BSTR path, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    std::string text = Utf8(path);
    HRESULT injected = S_OK;
    if (Failures().Take("Open", injected)) {
      if (FAILED(injected)) return Fail(injected, "open failed on purpose");
      state_->SetError(gisstandin::ErrorCodeOf(StoreCode::Injected), u"open refused on purpose");
      return S_OK;
    }
    if (state_->file) {
      state_->SetError(gisstandin::ErrorCodeOf(StoreCode::Exists), u"the database is open already");
      return S_OK;
    }
    bool opened = state_->Try([&] {
      auto places = gisstore::PlacesFromEnvironment();
      if (gisstore::IsServerPath(text)) {
        auto server = gisstore::ParseServerPath(text);
        std::string local = AllowedServerFile(places, text);
        state_->file = SharedDatabaseFile(local, places.HostSources(server->host));
      } else {
        state_->file = SharedDatabaseFile(text, places.LocalSources());
      }
      state_->file->db().SetLockWait(state_->lockWaitMs);
    });
    if (!opened) {
      // Name the database only in its login-free form.
      state_->lastText = u"\"" + Utf16(gisstore::PathForDisplay(text)) + u"\": " + state_->lastText;
      return S_OK;
    }
    *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT raw_Finish(LONG, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    if (HRESULT hr; Failures().Refuse("Finish", hr)) return hr;
    *ok = state_->file ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT raw_GetName(BSTR* name) override {
    if (!state_->file) return NotOpen();
    try {
      return OutText(state_->file->Name(), name);
    } catch (const std::exception& e) {
      return Fail(E_FAIL, e.what());
    }
  }

  HRESULT raw_GetQueries(IQueries** queries) override {
    if (!queries) return E_POINTER;
    *queries = nullptr;
    if (HRESULT hr; Failures().Refuse("GetQueries", hr)) return hr;
    if (!state_->file) return NotOpen();
    return NewQueries(state_).CopyTo(queries);
  }

  // Option 0 shortens the wait for another user's lock; others have no effect.
  HRESULT raw_SetOption(LONG option) override {
    if (option == 0) state_->lockWaitMs = kOptionZeroLockWaitMs;
    return S_OK;
  }

  HRESULT raw_GetLastErrorCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = state_->lastCode;
    return S_OK;
  }

  HRESULT raw_GetLastErrorText(BSTR* text) override { return OutText16(state_->lastText, text); }

  // The database already belongs to the folder it was opened in.
  HRESULT raw_AttachLayer(ILayer*) override { return S_OK; }

  HRESULT raw_CreateTable(const VARIANT& source, BSTR name, ITableDefinition* definition, LONG, ITable** table,
                          VARIANT_BOOL* ok) override {
    if (!ok || !table) return E_POINTER;
    *ok = VARIANT_FALSE;
    *table = nullptr;
    if (HRESULT hr; Failures().Refuse("CreateTable", hr)) return hr;
    if (!state_->file) return NotOpen();
    const auto* fields = FieldsOf(definition);
    if (!fields) return Fail(E_INVALIDARG, "the table definition does not come from this library");
    std::string sourceName = source.vt == VT_BSTR ? Utf8(source.bstrVal) : std::string();
    if (sourceName.empty()) sourceName = dataSource_;
    std::string tableName = Utf8(name);
    if (!folder_.empty() && tableName.find('\\') == std::string::npos) tableName = folder_ + "\\" + tableName;
    gisstore::TableRef created;
    if (!state_->Try([&] { created = state_->file->CreateTable(sourceName, tableName, *fields); })) return S_OK;
    *ok = VARIANT_TRUE;
    return NewTable(created).CopyTo(table);
  }

  // IDatabaseLocation
  HRESULT raw_GetVersion(LONG* version) override {
    if (!version) return E_POINTER;
    *version = kApiLevel;
    return S_OK;
  }
  HRESULT raw_SetFolder(BSTR folder) override {
    folder_ = Utf8(folder);
    return S_OK;
  }
  HRESULT raw_SetDataSource(BSTR source) override {
    dataSource_ = Utf8(source);
    return S_OK;
  }

 private:
  static HRESULT NotOpen() { return Fail(E_UNEXPECTED, "the database is not open"); }

  StatePtr state_;
  std::string folder_;
  std::string dataSource_;
};

class TableDefinition final : public ComObject<ITableDefinition> {
 public:
  HRESULT raw_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(fields_.size());
    return S_OK;
  }
  HRESULT raw_GetFieldName(LONG index, BSTR* name) override {
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return Fail(E_INVALIDARG, "no field at that index");
    return OutText(fields_[index].name, name);
  }
  // Names are checked when the table is created, so that one bad name fails
  // the creation as a whole.
  HRESULT raw_AddField(BSTR name, LONG type, LONG size, LONG, VARIANT_BOOL key) override {
    fields_.push_back({Utf8(name), type, size, key != VARIANT_FALSE});
    return S_OK;
  }
  const std::vector<gisstore::FieldDef>& fields() const { return fields_; }

 private:
  std::vector<gisstore::FieldDef> fields_;
};

}  // namespace

ComPtr<IDatabase> NewDatabase() { return qiro::com::Make<Database>(); }
ComPtr<ITableDefinition> NewTableDefinition() { return qiro::com::Make<TableDefinition>(); }

const std::vector<gisstore::FieldDef>* FieldsOf(ITableDefinition* definition) {
  auto* ours = dynamic_cast<TableDefinition*>(definition);
  return ours ? &ours->fields() : nullptr;
}

}  // namespace qiro::qb
