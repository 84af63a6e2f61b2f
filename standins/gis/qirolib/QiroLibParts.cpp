// The parts of a layer: its databases, object types, map objects and themes.
#include "standins/gis/qirolib/QiroLibObjects.h"

namespace qiro::qirolib {

using gisstandin::Fail;
using gisstandin::Guard;
using gisstandin::HandOut;
using gisstandin::OutText;
using gisstandin::Utf8;
using qiro::com::Make;

namespace {

// Guards the indexed lookups below. A negative index is rejected before the cast, and an empty
// list has no valid index.
template <class T>
bool InRange(LONG index, const std::vector<T>& list) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

// Keeps its own copy of the database's description, so an object already handed out still answers
// with the old id and name after the database is removed from the layer.
class LayerDatabase final : public ComObject<ILayerDatabase> {
 public:
  LayerDatabase(StatePtr state, gisstore::LayerDatabaseInfo info) : state_(std::move(state)), info_(std::move(info)) {}

  HRESULT raw_GetId(LONG* id) override {
    if (!id) return E_POINTER;
    *id = static_cast<LONG>(info_.id);
    return S_OK;
  }
  HRESULT raw_GetPath(BSTR* path) override {
    // Uses the cached UTF-16 path, which carries no login. The path is built again just when the
    // file name for this id has changed.
    return Guard([&] { return gisstandin::OutText16(state_->DatabaseDisplayPath16(info_), path); });
  }
  HRESULT raw_GetDisplayName(BSTR* name) override { return OutText(info_.name, name); }
  HRESULT raw_GetDatabase(IDatabase** database) override {
    if (!database) return E_POINTER;
    *database = nullptr;
    if (HRESULT hr; Failures().Refuse("GetDatabase", hr)) return hr;
    // Opens with the path that includes the login, unlike raw_GetPath. Each call opens the
    // database anew, and callers that want to share one must keep the pointer they received.
    return Guard([&] { return OpenDatabase(state_->DatabaseOpenPath(info_)).CopyTo(database); });
  }

 private:
  StatePtr state_;
  gisstore::LayerDatabaseInfo info_;
};

// A live view: each call reads the list from the file. An index is good just as long as the list
// does not change, so code that holds on to a database should keep its id and use raw_ItemById.
class LayerDatabases final : public ComObject<ILayerDatabases> {
 public:
  explicit LayerDatabases(StatePtr state) : state_(std::move(state)) {}

  HRESULT raw_Item(LONG index, ILayerDatabase** database) override {
    if (!database) return E_POINTER;
    *database = nullptr;
    return Guard([&] {
      auto all = state_->file->Databases();
      // An index out of range gives S_OK and a null database. With two databases, 0 and 1 are
      // valid and 2 yields null.
      return InRange(index, all) ? NewLayerDatabase(state_, all[index]).CopyTo(database) : S_OK;
    });
  }
  HRESULT raw_Count(LONG* count) override {
    if (!count) return E_POINTER;
    return Guard([&] {
      *count = static_cast<LONG>(state_->file->Databases().size());
      return S_OK;
    });
  }
  HRESULT raw_ItemById(LONG id, ILayerDatabase** database) override {
    if (!database) return E_POINTER;
    *database = nullptr;
    if (HRESULT hr; Failures().Refuse("ItemById", hr)) return hr;
    return Guard([&] {
      // An unknown id is likewise no error: the call succeeds and the pointer stays null.
      auto info = state_->file->DatabaseById(id);
      return info ? NewLayerDatabase(state_, *info).CopyTo(database) : S_OK;
    });
  }
  // A refused name answers id 0 rather than an error: the caller tests the id.
  HRESULT raw_Add(BSTR name, LONG* id) override {
    if (!id) return E_POINTER;
    *id = 0;
    if (HRESULT hr; Failures().Refuse("AddDatabase", hr)) return hr;
    // When AddDatabase throws, the assignment never happens and the 0 stored above is the answer.
    // The scripted refusal before it differs: it returns its error code, so callers need to check
    // both the result and the id.
    try {
      *id = static_cast<LONG>(state_->file->AddDatabase(Utf8(name)).id);
    } catch (const std::exception&) {}
    return S_OK;
  }
  HRESULT raw_Remove(LONG id) override {
    if (HRESULT hr; Failures().Refuse("RemoveDatabase", hr)) return hr;
    return Guard([&] {
      state_->file->RemoveDatabase(id);
      return S_OK;
    });
  }

 private:
  StatePtr state_;
};

// Refers to its database by id alone and looks it up when the path is asked for, so the path
// follows later changes of the layer's databases.
class ObjectType final : public ComObject<IObjectType> {
 public:
  ObjectType(StatePtr state, gisstore::ObjectTypeInfo info) : state_(std::move(state)), info_(std::move(info)) {}

  HRESULT raw_GetKey(BSTR* key) override { return OutText(info_.key, key); }
  HRESULT raw_GetDatabasePath(BSTR* path) override {
    return Guard([&] {
      auto database = state_->file->DatabaseById(info_.databaseId);
      // A database that is no longer there gives an empty path. raw_GetDatabaseId does no such
      // lookup and still reports the recorded id, so an id alone does not prove that the database
      // exists.
      return OutText(database ? state_->DatabaseDisplayPath(*database) : std::string(), path);
    });
  }
  HRESULT raw_GetDatabaseId(LONG* id) override {
    if (!id) return E_POINTER;
    *id = static_cast<LONG>(info_.databaseId);
    return S_OK;
  }

 private:
  StatePtr state_;
  gisstore::ObjectTypeInfo info_;
};

class ObjectTypes final : public ComObject<IObjectTypes> {
 public:
  explicit ObjectTypes(StatePtr state) : state_(std::move(state)) {}

  HRESULT raw_Count(LONG* count) override {
    if (!count) return E_POINTER;
    return Guard([&] {
      *count = static_cast<LONG>(state_->file->ObjectTypes().size());
      return S_OK;
    });
  }
  HRESULT raw_Item(LONG index, IObjectType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    return Guard([&] {
      auto all = state_->file->ObjectTypes();
      // The type receives a copy of its list element, because the list itself is a local that ends
      // with this call.
      return InRange(index, all) ? HandOut(Make<ObjectType>(state_, all[index]), type) : S_OK;
    });
  }

 private:
  StatePtr state_;
};

// Needs no layer state: type key and flag are copied in when the object is made and do not follow
// later changes in the file.
class MapObject final : public ComObject<IMapObject> {
 public:
  explicit MapObject(gisstore::MapObjectInfo info) : info_(std::move(info)) {}
  HRESULT raw_GetTypeKey(BSTR* key) override { return OutText(info_.typeKey, key); }
  HRESULT raw_GetFlag(LONG* flag) override {
    if (!flag) return E_POINTER;
    *flag = info_.flag;
    return S_OK;
  }

 private:
  gisstore::MapObjectInfo info_;
};

class MapObjects final : public ComObject<IMapObjects> {
 public:
  explicit MapObjects(StatePtr state) : state_(std::move(state)) {}
  HRESULT raw_ItemById(LONG id, IMapObject** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
      auto info = state_->file->ObjectById(id);
      // An id without an object gives S_OK and null.
      return info ? HandOut(Make<MapObject>(*info), object) : S_OK;
    });
  }

 private:
  StatePtr state_;
};

class LayerThemes final : public ComObject<ILayerThemes> {
 public:
  explicit LayerThemes(StatePtr state) : state_(std::move(state)) {}
  // The stand-in draws nothing; it records the refresh in the layer's log.
  HRESULT raw_UpdateRecord(LONG sys, LONG, LONG databaseId, BSTR query, BSTR field, LONG, VARIANT* result) override {
    // Done first so that the result is an empty VARIANT on each path, failures included.
    // VariantInit does not free what was there, so a caller that passes a VARIANT holding a text
    // would leak it. Nothing else is written to it.
    if (result) VariantInit(result);
    // A scripted success code skips the log entry but reports S_OK, so a test can play a refresh
    // that was lost.
    if (HRESULT hr; Failures().Take("UpdateRecord", hr))
      return FAILED(hr) ? Fail(hr, "theme refresh failed on purpose") : S_OK;
    return Guard([&] {
      // Checked before logging, so the log gets no entry for an unknown database. Here the unknown
      // id is an error, while the lookups by id above answer with null.
      if (!state_->file->DatabaseById(databaseId)) return Fail(E_INVALIDARG, "the layer has no such database");
      state_->file->LogThemeUpdate(sys, databaseId, Utf8(query), Utf8(field));
      return S_OK;
    });
  }

 private:
  StatePtr state_;
};

}  // namespace

// These functions are how code outside the unnamed namespace creates the parts, since the classes
// are not visible there. Each part takes its own share of the state, which keeps the layer file
// open while a part is still held.
ComPtr<ILayerDatabases> NewLayerDatabases(StatePtr state) { return Make<LayerDatabases>(std::move(state)); }
ComPtr<ILayerDatabase> NewLayerDatabase(StatePtr state, const gisstore::LayerDatabaseInfo& info) {
  return Make<LayerDatabase>(std::move(state), info);
}
ComPtr<IObjectTypes> NewObjectTypes(StatePtr state) { return Make<ObjectTypes>(std::move(state)); }
ComPtr<IMapObjects> NewMapObjects(StatePtr state) { return Make<MapObjects>(std::move(state)); }
ComPtr<ILayerThemes> NewLayerThemes(StatePtr state) { return Make<LayerThemes>(std::move(state)); }

}  // namespace qiro::qirolib
