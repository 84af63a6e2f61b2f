// Queries of the stand-in database library: the query list, a query with its
// record writes, and its structure (table, fields, key field).
#include "standins/gis/qb/QbObjects.h"

namespace qiro::qb {

using gisstandin::Fail;
using gisstandin::Guard;
using gisstandin::OutText;
using gisstandin::Utf8;
using gisstore::QueryInfo;

namespace {

// A table reference wrapped as a COM object. It implements both ITable and IQueryTable, so the
// same class serves as the table that NewTable hands out and as the entry that
// QueryTables::raw_Add returns. TableOf recognises this class to get the reference back out.
class Table final : public ComObject<ITable, IQueryTable> {
 public:
  explicit Table(gisstore::TableRef table) : table_(std::move(table)) {}
  HRESULT raw_GetName(BSTR* name) override { return OutText(table_.table, name); }
  const gisstore::TableRef& table() const { return table_; }

 private:
  gisstore::TableRef table_;
};

class Field final : public ComObject<IQueryField> {
 public:
  explicit Field(gisstore::FieldInfo field) : field_(std::move(field)) {}
  HRESULT raw_GetName(BSTR* name) override { return OutText(field_.name, name); }
  HRESULT raw_GetCaption(BSTR* caption) override { return OutText(field_.caption, caption); }

 private:
  gisstore::FieldInfo field_;
};

// A snapshot: the vector is filled when raw_GetFields runs, so a field added to the query later
// does not appear here until the caller asks the structure for its fields again.
class Fields final : public ComObject<IQueryFields> {
 public:
  explicit Fields(std::vector<gisstore::FieldInfo> fields) : fields_(std::move(fields)) {}
  HRESULT raw_Item(LONG index, IQueryField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    // An index outside the list is no error. With three fields, index 3 and index -1 both give
    // S_OK and a null field, so the caller has to test the pointer as well as the result.
    if (index < 0 || static_cast<size_t>(index) >= fields_.size()) return S_OK;
    return gisstandin::HandOut(qiro::com::Make<Field>(fields_[index]), field);
  }
  HRESULT raw_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(fields_.size());
    return S_OK;
  }

 private:
  std::vector<gisstore::FieldInfo> fields_;
};

class QueryTables final : public ComObject<IQueryTables> {
 public:
  QueryTables(StatePtr state, int64_t queryId) : state_(std::move(state)), queryId_(queryId) {}
  HRESULT raw_Add(ITable* table, LONG, IQueryTable** entry) override {
    if (!entry) return E_POINTER;
    *entry = nullptr;
    // A scripted failure returns here, before the argument is looked at and before the store is
    // touched.
    if (HRESULT hr; Failures().Refuse("AddQueryTable", hr)) return hr;
    // The store needs the reference inside the object, which the interface does not expose. A null
    // table and an ITable implemented elsewhere both yield null here and end in E_INVALIDARG.
    const auto* ref = TableOf(table);
    if (!ref) return Fail(E_INVALIDARG, "the table does not come from this library");
    return Guard([&] {
      state_->file->SetQueryTable(queryId_, *ref);
      // The entry is a new object around a copy of the reference, not the table that was passed
      // in.
      return gisstandin::HandOut<IQueryTable>(qiro::com::Make<Table>(*ref), entry);
    });
  }

 private:
  StatePtr state_;
  int64_t queryId_;
};

// Holds no structure of its own, just the query id. Tables, fields and the key field are read from
// or written to the file on each call, so two Structure objects of one query see each other's
// changes.
class Structure final : public ComObject<IQueryStructure> {
 public:
  Structure(StatePtr state, int64_t queryId) : state_(std::move(state)), queryId_(queryId) {}

  HRESULT raw_GetTables(IQueryTables** tables) override {
    if (!tables) return E_POINTER;
    return gisstandin::HandOut(qiro::com::Make<QueryTables>(state_, queryId_), tables);
  }
  HRESULT raw_GetFields(IQueryFields** fields) override {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    return Guard([&] { return gisstandin::HandOut(qiro::com::Make<Fields>(state_->file->Fields(queryId_)), fields); });
  }
  // The table argument is ignored: the key field belongs to the query named by queryId_.
  HRESULT raw_SetKeyField(IQueryTable*, const VARIANT& name) override {
    if (HRESULT hr; Failures().Refuse("SetKeyField", hr)) return hr;
    // The type must be exactly VT_BSTR. A text passed by reference (VT_BSTR combined with
    // VT_BYREF) is refused too, because bstrVal would not be the valid member to read.
    if (name.vt != VT_BSTR) return Fail(E_INVALIDARG, "a field name must be text");
    return Guard([&] {
      state_->file->SetKeyField(queryId_, Utf8(name.bstrVal));
      return S_OK;
    });
  }
  HRESULT raw_AddField(IQueryTable*, const VARIANT& name, IQueryField** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (HRESULT hr; Failures().Refuse("AddQueryField", hr)) return hr;
    if (name.vt != VT_BSTR) return Fail(E_INVALIDARG, "a field name must be text");
    return Guard([&] {
      std::string text = Utf8(name.bstrVal);
      state_->file->AddQueryField(queryId_, text);
      // The fields are read again after the addition so that the returned object carries the name
      // and caption as the file reports them. Names are compared with SameName, not byte by byte.
      // If none matches, the call still succeeds and the field stays null.
      for (const auto& f : state_->file->Fields(queryId_))
        if (gisstore::SameName(f.name, text)) return gisstandin::HandOut(qiro::com::Make<Field>(f), field);
      return S_OK;
    });
  }

 private:
  StatePtr state_;
  int64_t queryId_;
};

// Works on a copy of the query's description taken when the object was made; the name it reports
// comes from that copy, while record writes go to the shared file.
class Query final : public ComObject<IQuery> {
 public:
  Query(StatePtr state, QueryInfo query) : state_(std::move(state)), query_(std::move(query)) {}

  HRESULT raw_GetName(BSTR* name) override { return OutText(query_.name, name); }

  HRESULT raw_GetStructure(IQueryStructure** structure) override {
    if (!structure) return E_POINTER;
    *structure = nullptr;
    if (HRESULT hr; Failures().Refuse("GetStructure", hr)) return hr;
    return gisstandin::HandOut(qiro::com::Make<Structure>(state_, query_.id), structure);
  }

  HRESULT raw_WriteRecord(const VARIANT& key, const VARIANT& fields, const VARIANT& values, const VARIANT& count,
                          VARIANT_BOOL* ok) override {
    return Record("WriteRecord", ok, [&] {
      // The conversions run inside the work passed to Record, so an argument that cannot be
      // converted takes the same path through Try as a write that fails in the store.
      auto names = gisstandin::ToFieldNames(fields);
      auto data = gisstandin::ToValues(values);
      // Checked before the store is called, so mismatched arrays write nothing.
      CheckCount(gisstandin::ToCount(count, names.size()), names.size(), data.size());
      state_->file->WriteRecord(query_, gisstandin::ToValue(key), names, data);
    });
  }

  HRESULT raw_AppendRecord(const VARIANT& fields, const VARIANT& values, const VARIANT& count,
                           VARIANT_BOOL* ok) override {
    return Record("AppendRecord", ok, [&] {
      auto names = gisstandin::ToFieldNames(fields);
      auto data = gisstandin::ToValues(values);
      CheckCount(gisstandin::ToCount(count, names.size()), names.size(), data.size());
      state_->file->AppendRecord(query_, names, data);
    });
  }

 private:
  // The three sizes must agree. With a count of 3, three names and two values, the second
  // comparison fails and StoreError is thrown; Record runs this check under Try.
  static void CheckCount(size_t count, size_t names, size_t values) {
    if (count != names || count != values)
      throw gisstore::StoreError(gisstore::StoreCode::BadValue, "the value count does not match the fields");
  }

  // Shared frame of both record writes, with three kinds of result: a failing HRESULT for a
  // scripted hard failure, S_OK with ok false for a refused write, and S_OK with ok true once the
  // work is done. Callers must therefore test ok even when the call succeeds.
  template <class Work>
  HRESULT Record(std::string_view operation, VARIANT_BOOL* ok, Work&& work) {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    HRESULT injected = S_OK;
    if (Failures().Take(operation, injected)) {
      // The scripted code picks the kind of failure. A failing code is returned as it is; a
      // success code such as S_OK stands for a refusal, which sets the error on the shared state
      // and leaves ok false.
      if (FAILED(injected)) return Fail(injected, "record write failed on purpose");
      state_->SetError(gisstandin::ErrorCodeOf(gisstore::StoreCode::Injected), u"record write refused on purpose");
      return S_OK;
    }
    if (state_->Try(work)) *ok = VARIANT_TRUE;
    return S_OK;
  }

  StatePtr state_;
  QueryInfo query_;
};

// Keeps no list. Count, Item and Find each ask the file anew, so an index obtained before a query
// was added need not name the same query afterwards.
class Queries final : public ComObject<IQueries> {
 public:
  explicit Queries(StatePtr state) : state_(std::move(state)) {}

  HRESULT raw_Item(LONG index, IQuery** query) override {
    if (!query) return E_POINTER;
    *query = nullptr;
    return Guard([&] {
      // The sign is tested before the cast, since -1 would turn into a huge size_t. A negative
      // index and one the file does not know both give S_OK with a null query.
      auto found = index < 0 ? std::nullopt : state_->file->QueryAt(static_cast<size_t>(index));
      return found ? NewQuery(state_, *found).CopyTo(query) : S_OK;
    });
  }
  HRESULT raw_Count(LONG* count) override {
    if (!count) return E_POINTER;
    return Guard([&] {
      *count = static_cast<LONG>(state_->file->Queries().size());
      return S_OK;
    });
  }
  HRESULT raw_Find(LONG, BSTR name, IQuery** query, VARIANT_BOOL* found) override {
    if (!query) return E_POINTER;
    *query = nullptr;
    // The found flag is optional, unlike the query pointer. A missing name is reported through
    // both, not through the HRESULT.
    if (found) *found = VARIANT_FALSE;
    return Guard([&] {
      auto q = state_->file->FindQuery(Utf8(name));
      if (!q) return S_OK;
      if (found) *found = VARIANT_TRUE;
      return NewQuery(state_, *q).CopyTo(query);
    });
  }
  HRESULT raw_Add(LONG, BSTR name, IQuery** query) override {
    if (!query) return E_POINTER;
    *query = nullptr;
    if (HRESULT hr; Failures().Refuse("AddQuery", hr)) return hr;
    // Declared outside the work because Try reports just success or failure; the new query's
    // description has to come out through this variable.
    QueryInfo added;
    // A failed addition answers S_OK with a null query, whereas a scripted refusal above returns
    // its error code.
    if (!state_->Try([&] { added = state_->file->AddQuery(Utf8(name)); })) return S_OK;
    return NewQuery(state_, added).CopyTo(query);
  }

 private:
  StatePtr state_;
};

}  // namespace

ComPtr<IQueries> NewQueries(StatePtr state) { return qiro::com::Make<Queries>(std::move(state)); }
ComPtr<IQuery> NewQuery(StatePtr state, const QueryInfo& query) {
  return qiro::com::Make<Query>(std::move(state), query);
}
ComPtr<ITable> NewTable(const gisstore::TableRef& table) { return qiro::com::Make<Table>(table); }

// Returns null for a null pointer or a foreign implementation. The result points into the table
// object, so it is valid no longer than that object lives; raw_Add above copies it.
const gisstore::TableRef* TableOf(ITable* table) {
  auto* ours = dynamic_cast<Table*>(table);
  return ours ? &ours->table() : nullptr;
}

}  // namespace qiro::qb
