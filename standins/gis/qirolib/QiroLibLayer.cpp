// ILayer of the stand-in map library.
#include <sys/stat.h>

#include "standins/gis/qirolib/QiroLibObjects.h"

namespace qiro::qirolib {

using gisstandin::Fail;
using gisstandin::Guard;
using gisstandin::OutText;
using gisstandin::Utf8;

std::string LayerState::DatabaseDisplayPath(const gisstore::LayerDatabaseInfo& database) const {
  if (!server) return file->DatabaseFilePath(database);
  return "qiro://" + host + "/" + (folder.empty() ? "" : folder + "/") + database.fileName;
}

bool LayerState::FilePresent() {
  if (!watch.Changed()) return true;
  // The new watch is made before the file is looked at. A change that happens between the two
  // steps is then noticed by the new watch on a later call; made afterwards, it would miss that
  // change.
  gisstore::FileWatch again(localPath);
  struct stat info {};
  // While the file is missing the old watch stays in place, so the next call asks it again.
  if (::stat(localPath.c_str(), &info) != 0) return false;
  watch = std::move(again);
  return true;
}

// The reference points into the map and stays valid while other databases are added to it, but its
// text is replaced when the same id comes back with another file name.
const std::u16string& LayerState::DatabaseDisplayPath16(const gisstore::LayerDatabaseInfo& database) {
  DisplayPath& known = displayPaths_[database.id];
  // An empty path marks an entry that operator[] has just created; a different file name marks one
  // that is out of date.
  if (known.path.empty() || known.fileName != database.fileName)
    known = {database.fileName, gisstandin::Utf16(DatabaseDisplayPath(database))};
  return known.path;
}

std::string LayerState::DatabaseOpenPath(const gisstore::LayerDatabaseInfo& database) const {
  if (!server) return file->DatabaseFilePath(database);
  // The login already ends in '@' or is empty, so it is joined to the host without a separator.
  // The result can hold a password and must not reach GetPath or a message.
  return "qiro://" + login + host + "/" + (folder.empty() ? "" : folder + "/") + database.fileName;
}

namespace {

// Reads a whole stream from its start, whatever its position.
std::string ReadWholeStream(IStream* stream) {
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
    throw gisstore::StoreError(gisstore::StoreCode::BadValue, "the stream cannot seek");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
    if (FAILED(hr)) throw gisstore::StoreError(gisstore::StoreCode::BadValue, "the stream cannot be read");
    bytes.append(buffer, read);
    // The end is recognised by a read of zero bytes, so short reads are fine. A stream of 70000
    // bytes may arrive as 65536, then 4464, then 0.
    if (read == 0) return bytes;
  }
}

class Layer final : public ComObject<ILayer> {
 public:
  explicit Layer(StatePtr state) : state_(std::move(state)) {}

  HRESULT raw_GetPath(BSTR* path) override { return OutText(state_->displayPath, path); }

  HRESULT raw_GetObjectTypes(IObjectTypes** types) override {
    if (!types) return E_POINTER;
    return NewObjectTypes(state_).CopyTo(types);
  }

  HRESULT raw_GetMapObjects(IMapObjects** objects) override {
    if (!objects) return E_POINTER;
    *objects = nullptr;
    // A scripted failure with a success code gives S_OK and null objects, which lets a test play a
    // layer that silently has none.
    if (HRESULT hr; Failures().Take("GetMapObjects", hr))
      return FAILED(hr) ? Fail(hr, "map objects failed on purpose") : S_OK;
    return NewMapObjects(state_).CopyTo(objects);
  }

  HRESULT raw_GetOwnDatabasePath(BSTR* path) override {
    return Guard([&] {
      // If the own id names no database, the caller gets an empty text, not an error.
      auto own = state_->file->DatabaseById(state_->file->OwnDatabaseId());
      return OutText(own ? state_->DatabaseDisplayPath(*own) : std::string(), path);
    });
  }

  HRESULT raw_GetThemes(ILayerThemes** themes) override {
    if (!themes) return E_POINTER;
    *themes = nullptr;
    // A layer without themes answers S_OK with a null pointer.
    return Guard([&] { return state_->file->HasThemes() ? NewLayerThemes(state_).CopyTo(themes) : S_OK; });
  }

  HRESULT raw_WriteItem(BSTR name, IStream* stream, LONG, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    if (!stream) return E_POINTER;
    if (HRESULT hr; Failures().Take("WriteItem", hr))
      return FAILED(hr) ? Fail(hr, "item write failed on purpose") : S_OK;
    return Guard([&] {
      // The stream is read to its end before WriteItem is entered, so a stream that fails halfway
      // leaves the stored item as it was. The ok flag is set after the store has returned.
      state_->file->WriteItem(Utf8(name), ReadWholeStream(stream));
      *ok = VARIANT_TRUE;
      return S_OK;
    });
  }

  HRESULT raw_ReadItem(BSTR name, IStream* stream, LONG, VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    if (!stream) return E_POINTER;
    if (HRESULT hr; Failures().Take("ReadItem", hr)) return FAILED(hr) ? Fail(hr, "item read failed on purpose") : S_OK;
    return Guard([&] {
      // An absent item reads as no bytes.
      std::string bytes = state_->file->ReadItem(Utf8(name)).value_or(std::string());
      ULONG written = 0;
      // An empty item skips the write and still counts as read. A write that succeeds but takes
      // fewer bytes than given is treated as a failure, so the caller never takes a truncated item
      // for a whole one.
      if (!bytes.empty() &&
          (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size()))
        return Fail(STG_E_MEDIUMFULL, "the item does not fit into the stream");
      *ok = VARIANT_TRUE;
      return S_OK;
    });
  }

  HRESULT raw_GetDatabases(ILayerDatabases** databases) override {
    if (!databases) return E_POINTER;
    *databases = nullptr;
    if (HRESULT hr; Failures().Refuse("GetDatabases", hr)) return hr;
    return NewLayerDatabases(state_).CopyTo(databases);
  }

  HRESULT raw_GetOwnDatabaseId(LONG* id) override {
    if (!id) return E_POINTER;
    return Guard([&] {
      *id = static_cast<LONG>(state_->file->OwnDatabaseId());
      return S_OK;
    });
  }

  // Answers -1 when the file is present and the layer is not marked dead, else 0. A scripted
  // success code leaves the 0 in place, so the layer looks dead without the call failing.
  HRESULT raw_GetState(LONG* state) override {
    if (!state) return E_POINTER;
    *state = 0;
    if (HRESULT hr; Failures().Take("GetState", hr))
      return FAILED(hr) ? Fail(hr, "state query failed on purpose") : S_OK;
    *state = state_->FilePresent() && !IsMarkedDead(state_->displayPath) ? -1 : 0;
    return S_OK;
  }

 private:
  StatePtr state_;
};

}  // namespace

// Exceptions while resolving or opening the path are swallowed and become null, so the caller
// learns that it failed but not why.
ComPtr<ILayer> OpenLayerAt(const std::string& path) {
  auto state = std::make_shared<LayerState>();
  state->places = gisstore::PlacesFromEnvironment();
  try {
    if (auto server = gisstore::ParseServerPath(path)) {
      state->localPath = gisstore::ResolveServerPath(state->places, path);
      state->server = true;
      state->host = server->host;
      // The folder is what precedes the last slash: "maps/city/a.qlayer" is cut at 9 and gives
      // "maps/city", while a bare "a.qlayer" gives an empty folder.
      size_t cut = server->rest.find_last_of('/');
      state->folder = cut == std::string::npos ? std::string() : server->rest.substr(0, cut);
      std::string_view authority = std::string_view(path).substr(7, path.find('/', 7) - 7);
      // The last '@' is taken, so one inside the password stays part of the login. The cut below
      // keeps the '@' itself, which DatabaseOpenPath relies on.
      size_t at = authority.rfind('@');
      state->login = at == std::string_view::npos ? std::string() : std::string(authority.substr(0, at + 1));
      state->displayPath = server->Display();
    } else {
      state->localPath = path;
      state->displayPath = path;
    }
    // Must come before the file is opened, so that a change made during the opening is still
    // noticed by FilePresent.
    state->watch = gisstore::FileWatch(state->localPath);
    state->file = std::make_unique<gisstore::LayerFile>(state->localPath);
  } catch (const std::exception&) {
    return nullptr;
  }
  return qiro::com::Make<Layer>(std::move(state));
}

}  // namespace qiro::qirolib
