// The service's layers: the layer list from the "OPC-Layers" element of the
// service configuration, and the GIS map library through which they open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/LayerLogin.h"
#include "common/doc/ConfigNode.h"
#include "common/gis/GisLibraries.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/win32/Errors.h"
#include "platform/win32/MessageBox.h"
#include "service/model/LayerRecord.h"

namespace qiro::service {

// The option the service sets on the map library once it is loaded.
inline constexpr LONG kMapLibraryServiceOption = 0x20000003;

// The GIS map library of one service run: loaded on first use; a load or
// handshake failure holds for the rest of the run.
class GisMapLibrary {
 public:
  // Loads the library and hands back its accepted entry object, or null
  // after writing why to the log.
  using Loader = std::function<com::ComPtr<IGisRoot>(const LogSink& log)>;

  explicit GisMapLibrary(Loader loader) : loader_(std::move(loader)) {}

  // The entry object; the first call loads the library and sets the
  // service's option. Null when the library failed.
  IGisRoot* Root(const LogSink& log);
  bool Failed() const { return tried_ && !root_; }
  // Releases the entry object (end of the service).
  void Release() { root_.Reset(); }

 private:
  Loader loader_;
  com::ComPtr<IGisRoot> root_;
  bool tried_ = false;
};

// While it lives, the error boxes of the library loader (load errors, failed
// handshakes) become lines of `log`: the service has no desktop.
class LibraryErrorsToLog {
 public:
  explicit LibraryErrorsToLog(const LogSink& log);
  ~LibraryErrorsToLog();
  LibraryErrorsToLog(const LibraryErrorsToLog&) = delete;
  LibraryErrorsToLog& operator=(const LibraryErrorsToLog&) = delete;

 private:
  win32::MessageBoxSink previous_;
};

// The service's loader of a GIS library: `load` (gis::LoadMapLibrary or
// gis::LoadDatabaseLibrary) of `file` at `level`, with its error boxes and
// a failed load ("Failed to load library") written to the log.
template <class Root>
std::function<com::ComPtr<Root>(const LogSink&)> ServiceLibraryLoader(
    std::u16string_view file, uint16_t level,
    gis::GisLoadResult (*load)(std::u16string_view, uint16_t, gis::GisLibrary<Root>&)) {
  return [file = std::u16string(file), level, load](const LogSink& log) {
    LibraryErrorsToLog boxes(log);
    gis::GisLibrary<Root> library;
    if (load(file, level, library) == gis::GisLoadResult::NotLoaded)
      ShowLibraryError(u"Failed to load library", file, win32::GetLastError());
    return library.root;
  };
}

// The loader of the service: `file` from the program folder, accepted after
// the API handshake at `level`; load and handshake errors go to the log,
// never to a box. The library stays loaded for the run.
GisMapLibrary::Loader MapLibraryLoader(std::u16string_view file = gis::kMapLibraryServiceFile,
                                       uint16_t level = gis::kMapLibraryLevelService);

// Appends a record for every usable "Layer" child of the element (null: none).
void ReadLayerList(const ConfigNode* layersElement, std::vector<LayerRecord>& layers);

// Appends the record with the next LayerID unless one with the same path,
// server-layer flag and login part exists. True when appended.
bool AddLayer(std::vector<LayerRecord>& layers, const LayerRecord& record);

// The login part of server layers: MakeLoginPart, InsertLoginPart and
// kWindowsLoginPart of common/config/LayerLogin.h.

// Text (a library's error) without the layer's login: user and password
// masked, the password in either spelling.
std::u16string WithoutLogin(std::u16string text, const LayerRecord& layer);

// Why the map library gave no layer, as far as the service can see: for a
// file, "not found", "no access" or "not a layer" (the file is there and
// readable); a server layer's file is the server's to see.
std::u16string LayerNotOpenedReason(const LayerRecord& layer);

}  // namespace qiro::service
