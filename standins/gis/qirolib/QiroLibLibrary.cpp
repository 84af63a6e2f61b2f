// Entry of the stand-in map library: the version handshake, the root object,
// the database library beside it, and the test hooks.
#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "platform/mfc/Modal.h"
#include "standins/gis/GisTestHooks.h"
#include "standins/gis/qirolib/QiroLibObjects.h"

// The file dialog of the program's window layer: bound when the program
// that loads this library has one (the administrator), null otherwise (the
// service), so the library does not pull the window layer into programs
// without windows.
namespace qiro::mfc {
[[gnu::weak]] std::optional<FileDialogAnswer> RunFileDialog(const FileDialogRequest& request);
}

namespace qiro::qirolib {

using gisstandin::Utf8;

namespace {

struct Hooks {
  std::mutex mutex;
  std::set<std::string> dead;
  bool chosenScripted = false;  // the next answer is chosenFile (nothing chosen when empty)
  std::optional<std::u16string> chosenFile;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

// The open-file dialog for a layer file; nothing when cancelled or when the
// program shows no windows.
std::optional<std::u16string> AskForLayerFile() {
  if (!mfc::RunFileDialog) return std::nullopt;
  mfc::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = u"qlayer";
  request.flags = mfc::OFN_FILEMUSTEXIST | mfc::OFN_HIDEREADONLY;
  request.filters = {{u"Qiro layers (*.qlayer)", {u"*.qlayer"}}, {u"All files (*.*)", {u"*.*"}}};
  request.filterIndex = 1;
  std::optional<mfc::FileDialogAnswer> answer = mfc::RunFileDialog(request);
  if (!answer || answer->path.empty()) return std::nullopt;
  return answer->path;
}

class GisRoot final : public ComObject<IGisRoot> {
 public:
  // A test's scripted answer, else the program's file dialog.
  int ChooseLayerFile(int, int, int, char16_t* path, int capacity, int) override {
    std::optional<std::u16string> chosen;
    bool scripted = false;
    {
      std::lock_guard lock(TheHooks().mutex);
      scripted = TheHooks().chosenScripted;
      TheHooks().chosenScripted = false;
      chosen = std::exchange(TheHooks().chosenFile, std::nullopt);
    }
    if (!scripted) chosen = AskForLayerFile();
    if (!chosen || !path || capacity < 1 || chosen->size() >= static_cast<size_t>(capacity)) return 0;
    std::copy(chosen->begin(), chosen->end(), path);
    path[chosen->size()] = u'\0';
    return 1;
  }

  HRESULT raw_OpenLayer(BSTR path, ILayer** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (HRESULT hr; Failures().Take("OpenLayer", hr))
      return FAILED(hr) ? gisstandin::Fail(hr, "layer open failed on purpose") : S_OK;
    return OpenLayerAt(Utf8(path)).CopyTo(layer);
  }

  // The stand-in has no options to choose.
  HRESULT raw_SetOption(LONG) override { return S_OK; }
};

using ApiEntryFn = int32_t (*)(void**, uint16_t);

// DllGetApiEntry of libqb.so beside this library, loaded once.
ApiEntryFn DatabaseLibraryEntry() {
  static ApiEntryFn entry = []() -> ApiEntryFn {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&DatabaseLibraryEntry), &self) || !self.dli_fname) return nullptr;
    auto path = std::filesystem::path(self.dli_fname).parent_path() / "libqb.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<ApiEntryFn>(dlsym(module, "DllGetApiEntry")) : nullptr;
  }();
  return entry;
}

}  // namespace

gisstandin::FailureScript& Failures() {
  static gisstandin::FailureScript script;
  return script;
}

bool IsMarkedDead(const std::string& displayPath) {
  std::lock_guard lock(TheHooks().mutex);
  return TheHooks().dead.count(displayPath) != 0;
}

ComPtr<IDatabase> OpenDatabase(const std::string& path) {
  ApiEntryFn entry = DatabaseLibraryEntry();
  ComPtr<IUnknown> unknown;
  if (!entry || entry(reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()), 0) != 0) return nullptr;
  auto root = unknown.As<IDatabaseRoot>();
  if (!root) return nullptr;
  ComPtr<IDatabase> database;
  if (FAILED(root->raw_CreateDatabase(IDatabase::kIid, database.ReleaseAndGetVoidAddressOf())) || !database)
    return nullptr;
  database->raw_SetOption(0);
  qiro::com::Bstr bstr(gisstandin::Utf16(path));
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (FAILED(database->raw_Open(bstr.Get(), &ok)) || ok != VARIANT_TRUE) return nullptr;
  return database;
}

}  // namespace qiro::qirolib

using qiro::qirolib::TheHooks;

QIRO_GIS_EXPORT uint16_t DllGetApiVersion() { return qiro::qirolib::kApiVersion; }

QIRO_GIS_EXPORT int32_t DllGetApiEntry(void** entry, uint16_t) {
  if (!entry) return E_POINTER;
  *entry = qiro::com::Make<qiro::qirolib::GisRoot>().Detach()->GetUnknown();
  return 0;
}

QIRO_GIS_EXPORT void QiroLibTest_SetLayerAlive(const char* path, int alive) {
  std::lock_guard lock(TheHooks().mutex);
  if (alive)
    TheHooks().dead.erase(path);
  else
    TheHooks().dead.insert(path);
}

QIRO_GIS_EXPORT void QiroLibTest_ScriptChooseLayerFile(const char16_t* path) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().chosenScripted = true;
  if (path)
    TheHooks().chosenFile = std::u16string(path);
  else
    TheHooks().chosenFile.reset();
}

QIRO_GIS_EXPORT void QiroLibTest_FailNext(const char* operation, int times, int32_t hr) {
  qiro::qirolib::Failures().Arm(operation, times, hr);
}

QIRO_GIS_EXPORT void QiroLibTest_Reset() {
  qiro::qirolib::Failures().Reset();
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().dead.clear();
  TheHooks().chosenScripted = false;
  TheHooks().chosenFile.reset();
}
