// Interfaces of the GIS database library (file "Qb"), as the system calls
// them. Each interface declares its raw methods (raw_*, returning HRESULT)
// and wrapper methods of the same name without the prefix that raise a
// failing HRESULT as qiro::com::ComError with the interface's id.
//
// Conventions: strings are BSTRs, VARIANT_BOOL -1 is true. Lookups that find
// nothing (Item out of range, Find of an unknown name) answer S_OK with a
// null object. Record writes report data errors through their out flag and
// the database's last error code and text, never by a failing HRESULT.
#pragma once

#include "common/gis/GisCall.h"

struct ILayer;

struct ITable : IUnknown {
  static constexpr IID kIid{0xDD0F072C, 0x89F8, 0x4940, {0xB4, 0x0E, 0x6F, 0x66, 0xDB, 0x33, 0xE0, 0xA8}};
  using Base = IUnknown;

  virtual HRESULT raw_GetName(BSTR* name) = 0;

  std::u16string GetName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetName(s); });
  }

 protected:
  ~ITable() = default;
};

// A table as one query shows it.
struct IQueryTable : IUnknown {
  static constexpr IID kIid{0x8A1DA27D, 0xEE9D, 0x4630, {0x87, 0x67, 0x8F, 0x17, 0x15, 0xEB, 0xA7, 0x49}};
  using Base = IUnknown;

  virtual HRESULT raw_GetName(BSTR* name) = 0;

  std::u16string GetName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetName(s); });
  }

 protected:
  ~IQueryTable() = default;
};

struct IQueryTables : IUnknown {
  static constexpr IID kIid{0x8D44C00A, 0x68B9, 0x40F3, {0x9F, 0x6B, 0xDE, 0xCD, 0xA2, 0x5E, 0x92, 0x3E}};
  using Base = IUnknown;

  // Adds `table` to the query; `flags` -1. Null entry when it cannot.
  virtual HRESULT raw_Add(ITable* table, LONG flags, IQueryTable** entry) = 0;

  qiro::com::ComPtr<IQueryTable> Add(ITable* table, LONG flags) {
    return qiro::gis::detail::Object<IQueryTable>(kIid, [&](IQueryTable** e) { return raw_Add(table, flags, e); });
  }

 protected:
  ~IQueryTables() = default;
};

struct IQueryField : IUnknown {
  static constexpr IID kIid{0x32DFFA8C, 0xB409, 0x4D7C, {0xBA, 0xB4, 0x9D, 0xD2, 0x2A, 0xEC, 0x0B, 0xDE}};
  using Base = IUnknown;

  virtual HRESULT raw_GetName(BSTR* name) = 0;
  // The field's second text; accepted as a field name by IQuery::AppendRecord.
  virtual HRESULT raw_GetCaption(BSTR* caption) = 0;

  std::u16string GetName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetName(s); });
  }
  std::u16string GetCaption() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetCaption(s); });
  }

 protected:
  ~IQueryField() = default;
};

struct IQueryFields : IUnknown {
  static constexpr IID kIid{0x91F73DF9, 0xEBE5, 0x4E29, {0xB0, 0x2B, 0xCE, 0xFB, 0xB8, 0x61, 0x78, 0x91}};
  using Base = IUnknown;

  virtual HRESULT raw_Item(LONG index, IQueryField** field) = 0;
  virtual HRESULT raw_Count(LONG* count) = 0;

  qiro::com::ComPtr<IQueryField> Item(LONG index) {
    return qiro::gis::detail::Object<IQueryField>(kIid, [&](IQueryField** f) { return raw_Item(index, f); });
  }
  LONG Count() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_Count(n); });
  }

 protected:
  ~IQueryFields() = default;
};

struct IQueryStructure : IUnknown {
  static constexpr IID kIid{0x81E8A251, 0x3580, 0x4A0E, {0x91, 0x7E, 0x56, 0xE3, 0x6A, 0xAB, 0x88, 0xFF}};
  using Base = IUnknown;

  virtual HRESULT raw_GetTables(IQueryTables** tables) = 0;
  virtual HRESULT raw_GetFields(IQueryFields** fields) = 0;
  // `name` is a VT_BSTR field name of `table`.
  virtual HRESULT raw_SetKeyField(IQueryTable* table, const VARIANT& name) = 0;
  virtual HRESULT raw_AddField(IQueryTable* table, const VARIANT& name, IQueryField** field) = 0;

  qiro::com::ComPtr<IQueryTables> GetTables() {
    return qiro::gis::detail::Object<IQueryTables>(kIid, [&](IQueryTables** t) { return raw_GetTables(t); });
  }
  qiro::com::ComPtr<IQueryFields> GetFields() {
    return qiro::gis::detail::Object<IQueryFields>(kIid, [&](IQueryFields** f) { return raw_GetFields(f); });
  }
  void SetKeyField(IQueryTable* table, const VARIANT& name) {
    qiro::gis::detail::Check(raw_SetKeyField(table, name), kIid);
  }
  qiro::com::ComPtr<IQueryField> AddField(IQueryTable* table, const VARIANT& name) {
    return qiro::gis::detail::Object<IQueryField>(kIid, [&](IQueryField** f) { return raw_AddField(table, name, f); });
  }

 protected:
  ~IQueryStructure() = default;
};

struct IQuery : IUnknown {
  static constexpr IID kIid{0xA578A10F, 0x53A5, 0x4848, {0xA1, 0x68, 0xEB, 0xE3, 0x4E, 0x55, 0x35, 0xE2}};
  using Base = IUnknown;

  virtual HRESULT raw_GetName(BSTR* name) = 0;
  virtual HRESULT raw_GetStructure(IQueryStructure** structure) = 0;
  // Updates the record whose key field equals `key` (VT_I4). `fields`: VT_BSTR
  // field names joined by "\n"; `values`: one value, or VT_ARRAY|VT_VARIANT
  // with lower bound 0; `count`: VT_I4, or VT_ERROR DISP_E_PARAMNOTFOUND for
  // "as many as there are". All fields or none; *ok -1 when written.
  virtual HRESULT raw_WriteRecord(const VARIANT& key, const VARIANT& fields, const VARIANT& values,
                                  const VARIANT& count, VARIANT_BOOL* ok) = 0;
  // Appends one row; field names may be captions. `count` VT_INT or VT_I4.
  virtual HRESULT raw_AppendRecord(const VARIANT& fields, const VARIANT& values, const VARIANT& count,
                                   VARIANT_BOOL* ok) = 0;

  std::u16string GetName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetName(s); });
  }
  qiro::com::ComPtr<IQueryStructure> GetStructure() {
    return qiro::gis::detail::Object<IQueryStructure>(kIid, [&](IQueryStructure** s) { return raw_GetStructure(s); });
  }
  VARIANT_BOOL WriteRecord(const VARIANT& key, const VARIANT& fields, const VARIANT& values, const VARIANT& count) {
    return qiro::gis::detail::Number<VARIANT_BOOL>(
        kIid, [&](VARIANT_BOOL* ok) { return raw_WriteRecord(key, fields, values, count, ok); });
  }
  VARIANT_BOOL AppendRecord(const VARIANT& fields, const VARIANT& values, const VARIANT& count) {
    return qiro::gis::detail::Number<VARIANT_BOOL>(
        kIid, [&](VARIANT_BOOL* ok) { return raw_AppendRecord(fields, values, count, ok); });
  }

 protected:
  ~IQuery() = default;
};

struct IQueries : IUnknown {
  static constexpr IID kIid{0xE69CE319, 0xF076, 0x4C67, {0xAF, 0xD4, 0x81, 0xCC, 0x53, 0x11, 0x96, 0x37}};
  using Base = IUnknown;

  virtual HRESULT raw_Item(LONG index, IQuery** query) = 0;
  virtual HRESULT raw_Count(LONG* count) = 0;
  // `flags` 0. *found (may be null) -1 when the query was found.
  virtual HRESULT raw_Find(LONG flags, BSTR name, IQuery** query, VARIANT_BOOL* found) = 0;
  // `flags` 1. Null query when the name is refused (see the last error).
  virtual HRESULT raw_Add(LONG flags, BSTR name, IQuery** query) = 0;

  qiro::com::ComPtr<IQuery> Item(LONG index) {
    return qiro::gis::detail::Object<IQuery>(kIid, [&](IQuery** q) { return raw_Item(index, q); });
  }
  LONG Count() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_Count(n); });
  }
  qiro::com::ComPtr<IQuery> Find(LONG flags, std::u16string_view name, VARIANT_BOOL* found = nullptr) {
    auto bstr = qiro::gis::detail::In(name);
    return qiro::gis::detail::Object<IQuery>(kIid, [&](IQuery** q) { return raw_Find(flags, bstr.Get(), q, found); });
  }
  qiro::com::ComPtr<IQuery> Add(LONG flags, std::u16string_view name) {
    auto bstr = qiro::gis::detail::In(name);
    return qiro::gis::detail::Object<IQuery>(kIid, [&](IQuery** q) { return raw_Add(flags, bstr.Get(), q); });
  }

 protected:
  ~IQueries() = default;
};

// Field type codes of ITableDefinition::AddField.
enum GisFieldType : LONG {
  kGisFieldText = 1,  // text of the given size
  kGisFieldInt32 = 3,
  kGisFieldDouble = 6,
  kGisFieldDateTime = 11,
  kGisFieldKey = 14,  // the table's key: an automatic integer
};

struct ITableDefinition : IUnknown {
  static constexpr IID kIid{0xD25E40C1, 0x55B7, 0x4B29, {0x85, 0x8E, 0x6B, 0xBB, 0x45, 0x4D, 0x84, 0xE5}};
  using Base = IUnknown;

  virtual HRESULT raw_Count(LONG* count) = 0;
  virtual HRESULT raw_GetFieldName(LONG index, BSTR* name) = 0;
  virtual HRESULT raw_AddField(BSTR name, LONG type, LONG size, LONG flags, VARIANT_BOOL key) = 0;

  LONG Count() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_Count(n); });
  }
  std::u16string GetFieldName(LONG index) {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetFieldName(index, s); });
  }
  void AddField(std::u16string_view name, LONG type, LONG size, LONG flags, VARIANT_BOOL key) {
    auto bstr = qiro::gis::detail::In(name);
    qiro::gis::detail::Check(raw_AddField(bstr.Get(), type, size, flags, key), kIid);
  }

 protected:
  ~ITableDefinition() = default;
};

// Optional second interface of a database (QueryInterface), from version 258.
struct IDatabaseLocation : IUnknown {
  static constexpr IID kIid{0xF67BBC41, 0xFD8C, 0x46C7, {0x98, 0x65, 0xF2, 0xE9, 0xCA, 0xA3, 0xE4, 0xA7}};
  using Base = IUnknown;

  virtual HRESULT raw_GetVersion(LONG* version) = 0;
  virtual HRESULT raw_SetFolder(BSTR folder) = 0;
  virtual HRESULT raw_SetDataSource(BSTR source) = 0;

  LONG GetVersion() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* v) { return raw_GetVersion(v); });
  }
  void SetFolder(std::u16string_view folder) {
    auto bstr = qiro::gis::detail::In(folder);
    qiro::gis::detail::Check(raw_SetFolder(bstr.Get()), kIid);
  }
  void SetDataSource(std::u16string_view source) {
    auto bstr = qiro::gis::detail::In(source);
    qiro::gis::detail::Check(raw_SetDataSource(bstr.Get()), kIid);
  }

 protected:
  ~IDatabaseLocation() = default;
};

// IDatabase::GetLastErrorCode after an operation that gave up waiting for
// another user's lock on the database: the same operation may succeed later.
inline constexpr LONG kDatabaseLockedError = LONG(0x80041008u);

struct IDatabase : IUnknown {
  static constexpr IID kIid{0xB08B2AB7, 0xFAAA, 0x4662, {0xB4, 0xA3, 0xBC, 0x34, 0x0B, 0xE0, 0xE2, 0xEB}};
  using Base = IUnknown;

  // *ok -1 when open; otherwise the last error says why.
  virtual HRESULT raw_Open(BSTR path, VARIANT_BOOL* ok) = 0;
  virtual HRESULT raw_Finish(LONG flags, VARIANT_BOOL* ok) = 0;
  virtual HRESULT raw_GetName(BSTR* name) = 0;
  virtual HRESULT raw_GetQueries(IQueries** queries) = 0;
  // Before Open.
  virtual HRESULT raw_SetOption(LONG option) = 0;
  virtual HRESULT raw_GetLastErrorCode(LONG* code) = 0;
  virtual HRESULT raw_GetLastErrorText(BSTR* text) = 0;
  virtual HRESULT raw_AttachLayer(ILayer* layer) = 0;
  // `source` VT_BSTR data source; `name` the table name, optionally after a
  // folder and '\'; `flags` -1.
  virtual HRESULT raw_CreateTable(const VARIANT& source, BSTR name, ITableDefinition* definition, LONG flags,
                                  ITable** table, VARIANT_BOOL* ok) = 0;

  VARIANT_BOOL Open(std::u16string_view path) {
    auto bstr = qiro::gis::detail::In(path);
    return qiro::gis::detail::Number<VARIANT_BOOL>(kIid, [&](VARIANT_BOOL* ok) { return raw_Open(bstr.Get(), ok); });
  }
  VARIANT_BOOL Finish(LONG flags) {
    return qiro::gis::detail::Number<VARIANT_BOOL>(kIid, [&](VARIANT_BOOL* ok) { return raw_Finish(flags, ok); });
  }
  std::u16string GetName() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetName(s); });
  }
  qiro::com::ComPtr<IQueries> GetQueries() {
    return qiro::gis::detail::Object<IQueries>(kIid, [&](IQueries** q) { return raw_GetQueries(q); });
  }
  void SetOption(LONG option) { qiro::gis::detail::Check(raw_SetOption(option), kIid); }
  LONG GetLastErrorCode() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* c) { return raw_GetLastErrorCode(c); });
  }
  std::u16string GetLastErrorText() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetLastErrorText(s); });
  }
  void AttachLayer(ILayer* layer) { qiro::gis::detail::Check(raw_AttachLayer(layer), kIid); }
  VARIANT_BOOL CreateTable(const VARIANT& source, std::u16string_view name, ITableDefinition* definition, LONG flags,
                           qiro::com::ComPtr<ITable>* table) {
    auto bstr = qiro::gis::detail::In(name);
    VARIANT_BOOL ok = VARIANT_FALSE;
    qiro::com::ComPtr<ITable> created;
    qiro::gis::detail::Check(
        raw_CreateTable(source, bstr.Get(), definition, flags, created.ReleaseAndGetAddressOf(), &ok), kIid);
    if (table) *table = created;
    return ok;
  }

 protected:
  ~IDatabase() = default;
};

// Picks a data source for new tables. Headless: the "window object" is the
// chooser's list model (this same object), which a view binds to a combo box.
struct IDataSourceChooser : IUnknown {
  static constexpr IID kIid{0xDA9CDAAC, 0x4A5A, 0x4EFF, {0xBB, 0x96, 0x23, 0x41, 0xCA, 0xB4, 0x0D, 0x93}};
  using Base = IUnknown;

  virtual HRESULT raw_GetWindow(IUnknown** window) = 0;
  // Empties the list and the selection.
  virtual HRESULT raw_Fill() = 0;
  virtual HRESULT raw_ListLocalSources(LONG flags) = 0;
  // The data sources of the server of a credential-free "qiro://" layer path.
  virtual HRESULT raw_ListServerSources(BSTR layerPath) = 0;
  // The selected source; empty when none.
  virtual HRESULT raw_GetSelection(BSTR* source) = 0;
  // The list model.
  virtual HRESULT raw_GetCount(LONG* count) = 0;
  virtual HRESULT raw_GetItem(LONG index, BSTR* source) = 0;
  virtual HRESULT raw_GetSelectedIndex(LONG* index) = 0;  // -1: none
  virtual HRESULT raw_SetSelectedIndex(LONG index) = 0;

  qiro::com::ComPtr<IUnknown> GetWindow() {
    return qiro::gis::detail::Object<IUnknown>(kIid, [&](IUnknown** w) { return raw_GetWindow(w); });
  }
  void Fill() { qiro::gis::detail::Check(raw_Fill(), kIid); }
  void ListLocalSources(LONG flags) { qiro::gis::detail::Check(raw_ListLocalSources(flags), kIid); }
  void ListServerSources(std::u16string_view layerPath) {
    auto bstr = qiro::gis::detail::In(layerPath);
    qiro::gis::detail::Check(raw_ListServerSources(bstr.Get()), kIid);
  }
  std::u16string GetSelection() {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetSelection(s); });
  }
  LONG GetCount() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* n) { return raw_GetCount(n); });
  }
  std::u16string GetItem(LONG index) {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetItem(index, s); });
  }
  LONG GetSelectedIndex() {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* i) { return raw_GetSelectedIndex(i); });
  }
  void SetSelectedIndex(LONG index) { qiro::gis::detail::Check(raw_SetSelectedIndex(index), kIid); }

 protected:
  ~IDataSourceChooser() = default;
};

// Entry object of the database library.
struct IDatabaseRoot : IUnknown {
  static constexpr IID kIid{0x125073A7, 0x0B01, 0x11D2, {0xB5, 0x5D, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  using Base = IUnknown;

  // A new, closed database answering `iid`.
  virtual HRESULT raw_CreateDatabase(REFIID iid, void** database) = 0;
  // A new, empty table definition answering `iid`.
  virtual HRESULT raw_CreateTableDefinition(REFIID iid, void** definition) = 0;
  virtual HRESULT raw_CreateDataSourceChooser(IDataSourceChooser** chooser) = 0;

  qiro::com::ComPtr<IDatabase> CreateDatabase() {
    return qiro::gis::detail::Object<IDatabase>(
        kIid, [&](IDatabase** d) { return raw_CreateDatabase(IDatabase::kIid, reinterpret_cast<void**>(d)); });
  }
  qiro::com::ComPtr<ITableDefinition> CreateTableDefinition() {
    return qiro::gis::detail::Object<ITableDefinition>(kIid, [&](ITableDefinition** d) {
      return raw_CreateTableDefinition(ITableDefinition::kIid, reinterpret_cast<void**>(d));
    });
  }
  qiro::com::ComPtr<IDataSourceChooser> CreateDataSourceChooser() {
    return qiro::gis::detail::Object<IDataSourceChooser>(
        kIid, [&](IDataSourceChooser** c) { return raw_CreateDataSourceChooser(c); });
  }

 protected:
  ~IDatabaseRoot() = default;
};
