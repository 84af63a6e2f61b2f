// Entry of the stand-in database library: the version handshake, the root
// object, the data-source chooser and the test hooks.
#include <algorithm>
#include <filesystem>

#include "standins/gis/GisTestHooks.h"
#include "standins/gis/qb/QbObjects.h"

namespace qiro::qb {

using gisstandin::Fail;
using gisstandin::OutText;

// One script for the whole library, built on first use, so the exported test hooks and the objects
// see the same armed failures.
gisstandin::FailureScript& Failures() {
  static gisstandin::FailureScript script;
  return script;
}

namespace {

std::vector<std::string> SubfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened yields no entries instead of an exception, so a
  // missing folder means an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_directory(ec) && gisstore::IsSafePathSegment(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting keeps the indexes of a listing repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Collects source names in one list: each listing call appends, so local and server names can
// stand together, sorted only within their own batch and with duplicates kept. `selected_` is -1
// or a valid index into `sources_`.
class DataSourceChooser final : public ComObject<IDataSourceChooser> {
 public:
  HRESULT raw_GetWindow(IUnknown** window) override {
    if (!window) return E_POINTER;
    *window = GetUnknown();
    // The pointer handed out carries its own reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  HRESULT raw_Fill() override {
    sources_.clear();
    // Must go with the clearing: an old index of 2 would make raw_GetSelection read past the
    // emptied list.
    selected_ = -1;
    return S_OK;
  }
  HRESULT raw_ListLocalSources(LONG) override {
    Append(SubfolderNames(gisstore::PlacesFromEnvironment().LocalSources()));
    return S_OK;
  }
  HRESULT raw_ListServerSources(BSTR layerPath) override {
    auto path = gisstore::ParseServerPath(gisstandin::Utf8(layerPath));
    // The host picks the folder to list, so it has to pass as a single path segment first; on
    // refusal the list stays as it was.
    if (!path || !gisstore::IsSafePathSegment(path->host)) return Fail(E_INVALIDARG, "not a server layer path");
    Append(SubfolderNames(gisstore::PlacesFromEnvironment().HostSources(path->host)));
    return S_OK;
  }
  HRESULT raw_GetSelection(BSTR* source) override {
    // No selection answers S_OK with empty text, not an error.
    return OutText(selected_ >= 0 ? sources_[selected_] : std::string(), source);
  }
  HRESULT raw_GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(sources_.size());
    return S_OK;
  }
  HRESULT raw_GetItem(LONG index, BSTR* source) override {
    if (index < 0 || static_cast<size_t>(index) >= sources_.size())
      return Fail(E_INVALIDARG, "no source at that index");
    return OutText(sources_[index], source);
  }
  HRESULT raw_GetSelectedIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = selected_;
    return S_OK;
  }
  HRESULT raw_SetSelectedIndex(LONG index) override {
    // -1 clears the selection; with three sources, -1 to 2 are accepted, and a refused index
    // leaves the old selection.
    if (index < -1 || index >= static_cast<LONG>(sources_.size())) return Fail(E_INVALIDARG, "no source at that index");
    selected_ = index;
    return S_OK;
  }

 private:
  void Append(const std::vector<std::string>& names) { sources_.insert(sources_.end(), names.begin(), names.end()); }

  std::vector<std::string> sources_;
  LONG selected_ = -1;
};

class DatabaseRoot final : public ComObject<IDatabaseRoot> {
 public:
  HRESULT raw_CreateDatabase(REFIID iid, void** database) override {
    if (!database) return E_POINTER;
    *database = nullptr;
    // The temporary pointer drops its reference after this statement, so the object lives on only
    // through the one QueryInterface adds for the caller.
    return NewDatabase()->QueryInterface(iid, database);
  }
  HRESULT raw_CreateTableDefinition(REFIID iid, void** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    // A failure scripted with S_OK returns success with `*definition` still null.
    if (HRESULT hr; Failures().Refuse("CreateTableDefinition", hr)) return hr;
    return NewTableDefinition()->QueryInterface(iid, definition);
  }
  HRESULT raw_CreateDataSourceChooser(IDataSourceChooser** chooser) override {
    return gisstandin::HandOut(qiro::com::Make<DataSourceChooser>(), chooser);
  }
};

}  // namespace

}  // namespace qiro::qb

QIRO_GIS_EXPORT uint16_t DllGetApiVersion() { return qiro::qb::kApiVersion; }

QIRO_GIS_EXPORT int32_t DllGetApiEntry(void** entry, uint16_t) {
  if (!entry) return E_POINTER;
  *entry = qiro::com::Make<qiro::qb::DatabaseRoot>().Detach()->GetUnknown();
  return 0;
}

// `operation` must match the name an object passes to Take or Refuse, such as "CreateTable"; a
// count of 0 disarms that name.
QIRO_GIS_EXPORT void QbTest_FailNext(const char* operation, int times, int32_t hr) {
  qiro::qb::Failures().Arm(operation, times, hr);
}

QIRO_GIS_EXPORT void QbTest_Reset() { qiro::qb::Failures().Reset(); }
