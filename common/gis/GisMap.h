// Interfaces of the GIS map library (file "qirolib"), as the system calls
// them. Raw methods (raw_*) return HRESULT; the wrapper methods of the same
// name without the prefix raise a failing HRESULT as qiro::com::ComError.
//
// Lookups that find nothing (OpenLayer of a layer that cannot be opened,
// ItemById of an unknown id, GetThemes of a layer without themes) answer S_OK
// with a null object. Paths handed out never carry a login.
#pragma once

#include "common/gis/GisDatabase.h"
#include "platform/com/Stream.h"

struct ILayerThemes : IUnknown {
  static constexpr IID kIid{0x49412A27, 0xD91F, 0x4BE5, {0x94, 0x93, 0x5C, 0x79, 0x11, 0x8B, 0x01, 0x09}};
  using Base = IUnknown;

  // Recolours the objects bound to the record `sys` of `query` in database
  // `databaseId`; the caller passes -1 for `scope` and 0 for `flags`.
  virtual HRESULT raw_UpdateRecord(LONG sys, LONG scope, LONG databaseId, BSTR query, BSTR field, LONG flags,
                                   VARIANT* result) = 0;

  void UpdateRecord(LONG sys, LONG scope, LONG databaseId, std::u16string_view query, std::u16string_view field,
                    LONG flags) {
    auto q = qiro::gis::detail::In(query);
    auto f = qiro::gis::detail::In(field);
    qiro::com::Variant result;
    qiro::gis::detail::Check(raw_UpdateRecord(sys, scope, databaseId, q.Get(), f.Get(), flags, result.Get()), kIid);
  }

 protected:
  ~ILayerThemes() = default;
};

struct IMapObject : IUnknown {
  static constexpr IID kIid{0x68FB396E, 0xFB4E, 0x423F, {0xB1, 0xE2, 0xBC, 0xE6, 0xDF, 0xCD, 0xB7, 0x0A}};
  using Base = IUnknown;

  virtual HRESULT raw_GetTypeKey(BSTR* key) = 0;
  virtual HRESULT raw_GetFlag(LONG* flag) = 0;

  std::u16string GetTypeKey() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetTypeKey(s); });
  }
  LONG GetFlag() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* f) { return raw_GetFlag(f); });
  }

 protected:
  ~IMapObject() = default;
};

struct IMapObjects : IUnknown {
  static constexpr IID kIid{0xDE2401B1, 0x9454, 0x4AF4, {0x9E, 0x61, 0x2F, 0x01, 0x3A, 0x12, 0x39, 0xD1}};
  using Base = IUnknown;

  virtual HRESULT raw_ItemById(LONG id, IMapObject** object) = 0;

  qiro::com::ComPtr<IMapObject> ItemById(LONG id) {
    return qiro::gis::detail::Object<IMapObject>(kIid, [&](IMapObject** o) { return raw_ItemById(id, o); });
  }

 protected:
  ~IMapObjects() = default;
};

struct IObjectType : IUnknown {
  static constexpr IID kIid{0xE2947392, 0xD57B, 0x4F62, {0x89, 0xAF, 0x73, 0x5F, 0x10, 0x54, 0x7B, 0xF9}};
  using Base = IUnknown;

  virtual HRESULT raw_GetKey(BSTR* key) = 0;
  virtual HRESULT raw_GetDatabasePath(BSTR* path) = 0;
  virtual HRESULT raw_GetDatabaseId(LONG* id) = 0;  // 0: none

  std::u16string GetKey() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetKey(s); });
  }
  std::u16string GetDatabasePath() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetDatabasePath(s); });
  }
  LONG GetDatabaseId() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* i) { return raw_GetDatabaseId(i); });
  }

 protected:
  ~IObjectType() = default;
};

struct IObjectTypes : IUnknown {
  static constexpr IID kIid{0xE95514A0, 0x9CD2, 0x425D, {0x88, 0x64, 0x52, 0x8A, 0x36, 0x54, 0x2A, 0xFC}};
  using Base = IUnknown;

  virtual HRESULT raw_Count(LONG* count) = 0;
  virtual HRESULT raw_Item(LONG index, IObjectType** type) = 0;

  LONG Count() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_Count(n); });
  }
  qiro::com::ComPtr<IObjectType> Item(LONG index) {
    return qiro::gis::detail::Object<IObjectType>(kIid, [&](IObjectType** t) { return raw_Item(index, t); });
  }

 protected:
  ~IObjectTypes() = default;
};

struct ILayerDatabase : IUnknown {
  static constexpr IID kIid{0x3969254B, 0x3242, 0x4CCE, {0x80, 0xE9, 0xC3, 0xE6, 0xAE, 0xCF, 0xDC, 0x41}};
  using Base = IUnknown;

  virtual HRESULT raw_GetId(LONG* id) = 0;
  // For a server layer "qiro://host/..." without login.
  virtual HRESULT raw_GetPath(BSTR* path) = 0;
  // Equals IDatabase::GetName of the same database.
  virtual HRESULT raw_GetDisplayName(BSTR* name) = 0;
  // An open IDatabase of the database library.
  virtual HRESULT raw_GetDatabase(IDatabase** database) = 0;

  LONG GetId() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* i) { return raw_GetId(i); });
  }
  std::u16string GetPath() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetPath(s); });
  }
  std::u16string GetDisplayName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetDisplayName(s); });
  }
  qiro::com::ComPtr<IDatabase> GetDatabase() {
    return qiro::gis::detail::Object<IDatabase>(kIid, [&](IDatabase** d) { return raw_GetDatabase(d); });
  }

 protected:
  ~ILayerDatabase() = default;
};

struct ILayerDatabases : IUnknown {
  static constexpr IID kIid{0xA20833A8, 0x4F1F, 0x4CA1, {0x8C, 0x82, 0x82, 0xB9, 0x1D, 0x6B, 0xFA, 0x8E}};
  using Base = IUnknown;

  virtual HRESULT raw_Item(LONG index, ILayerDatabase** database) = 0;
  virtual HRESULT raw_Count(LONG* count) = 0;
  virtual HRESULT raw_ItemById(LONG id, ILayerDatabase** database) = 0;
  // *id below 1 when the database could not be added.
  virtual HRESULT raw_Add(BSTR name, LONG* id) = 0;
  virtual HRESULT raw_Remove(LONG id) = 0;

  qiro::com::ComPtr<ILayerDatabase> Item(LONG index) {
    return qiro::gis::detail::Object<ILayerDatabase>(kIid, [&](ILayerDatabase** d) { return raw_Item(index, d); });
  }
  LONG Count() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_Count(n); });
  }
  qiro::com::ComPtr<ILayerDatabase> ItemById(LONG id) {
    return qiro::gis::detail::Object<ILayerDatabase>(kIid, [&](ILayerDatabase** d) { return raw_ItemById(id, d); });
  }
  LONG Add(std::u16string_view name) {
    auto bstr = qiro::gis::detail::In(name);
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* id) { return raw_Add(bstr.Get(), id); });
  }
  void Remove(LONG id) { qiro::gis::detail::Check(raw_Remove(id), kIid); }

 protected:
  ~ILayerDatabases() = default;
};

struct ILayer : IUnknown {
  static constexpr IID kIid{0xD4E0CC7B, 0x6A1D, 0x47FC, {0xB5, 0xE7, 0x89, 0xE1, 0xE6, 0xCE, 0x1B, 0xEC}};
  using Base = IUnknown;

  // Without login.
  virtual HRESULT raw_GetPath(BSTR* path) = 0;
  virtual HRESULT raw_GetObjectTypes(IObjectTypes** types) = 0;
  virtual HRESULT raw_GetMapObjects(IMapObjects** objects) = 0;
  virtual HRESULT raw_GetOwnDatabasePath(BSTR* path) = 0;
  virtual HRESULT raw_GetThemes(ILayerThemes** themes) = 0;
  // Stores the whole stream (whatever its position) under `name`; *ok -1.
  virtual HRESULT raw_WriteItem(BSTR name, IStream* stream, LONG flags, VARIANT_BOOL* ok) = 0;
  // Writes the stored bytes into the stream; nothing for an absent item.
  virtual HRESULT raw_ReadItem(BSTR name, IStream* stream, LONG flags, VARIANT_BOOL* ok) = 0;
  virtual HRESULT raw_GetDatabases(ILayerDatabases** databases) = 0;
  virtual HRESULT raw_GetOwnDatabaseId(LONG* id) = 0;
  // -1 while the layer is alive.
  virtual HRESULT raw_GetState(LONG* state) = 0;

  std::u16string GetPath() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetPath(s); });
  }
  qiro::com::ComPtr<IObjectTypes> GetObjectTypes() {
    return qiro::gis::detail::Object<IObjectTypes>(kIid, [&](IObjectTypes** t) { return raw_GetObjectTypes(t); });
  }
  qiro::com::ComPtr<IMapObjects> GetMapObjects() {
    return qiro::gis::detail::Object<IMapObjects>(kIid, [&](IMapObjects** o) { return raw_GetMapObjects(o); });
  }
  std::u16string GetOwnDatabasePath() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetOwnDatabasePath(s); });
  }
  qiro::com::ComPtr<ILayerThemes> GetThemes() {
    return qiro::gis::detail::Object<ILayerThemes>(kIid, [&](ILayerThemes** t) { return raw_GetThemes(t); });
  }
  VARIANT_BOOL WriteItem(std::u16string_view name, IStream* stream, LONG flags) {
    auto bstr = qiro::gis::detail::In(name);
    return qiro::gis::detail::Number<VARIANT_BOOL>(
        kIid, [&](VARIANT_BOOL* ok) { return raw_WriteItem(bstr.Get(), stream, flags, ok); });
  }
  VARIANT_BOOL ReadItem(std::u16string_view name, IStream* stream, LONG flags) {
    auto bstr = qiro::gis::detail::In(name);
    return qiro::gis::detail::Number<VARIANT_BOOL>(
        kIid, [&](VARIANT_BOOL* ok) { return raw_ReadItem(bstr.Get(), stream, flags, ok); });
  }
  qiro::com::ComPtr<ILayerDatabases> GetDatabases() {
    return qiro::gis::detail::Object<ILayerDatabases>(kIid, [&](ILayerDatabases** d) { return raw_GetDatabases(d); });
  }
  LONG GetOwnDatabaseId() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* i) { return raw_GetOwnDatabaseId(i); });
  }
  LONG GetState() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* s) { return raw_GetState(s); });
  }

 protected:
  ~ILayer() = default;
};

// Entry object of the map library.
struct IGisRoot : IUnknown {
  static constexpr IID kIid{0x12507404, 0x11DD, 0x4DDC, {0xAF, 0xDA, 0x30, 0x07, 0xDB, 0x02, 0x5F, 0x4D}};
  using Base = IUnknown;

  // Lets the user choose a layer file; nonzero with the path in `path`
  // (NUL-terminated, at most `capacity` characters with the NUL).
  virtual int ChooseLayerFile(int owner, int mode, int filter, char16_t* path, int capacity, int flags) = 0;
  // Null layer (and S_OK) when it cannot be opened.
  virtual HRESULT raw_OpenLayer(BSTR path, ILayer** layer) = 0;
  virtual HRESULT raw_SetOption(LONG option) = 0;

  qiro::com::ComPtr<ILayer> OpenLayer(std::u16string_view path) {
    auto bstr = qiro::gis::detail::In(path);
    return qiro::gis::detail::Object<ILayer>(kIid, [&](ILayer** l) { return raw_OpenLayer(bstr.Get(), l); });
  }
  void SetOption(LONG option) { qiro::gis::detail::Check(raw_SetOption(option), kIid); }

 protected:
  ~IGisRoot() = default;
};
