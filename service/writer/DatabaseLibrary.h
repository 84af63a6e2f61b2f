// The GIS database library as the writer uses it: loaded at the first write,
// accepted after the API handshake; a failure holds for the rest of the run.
#pragma once

#include <functional>

#include "common/gis/GisDatabase.h"
#include "common/gis/GisLibraries.h"
#include "platform/com/ComPtr.h"
#include "service/model/LayerRecord.h"

namespace qiro::service {

class GisDatabaseLibrary {
 public:
  // Loads the library and hands back its accepted entry object, or null
  // after writing why to the log.
  using Loader = std::function<com::ComPtr<IDatabaseRoot>(const LogSink& log)>;

  explicit GisDatabaseLibrary(Loader loader) : loader_(std::move(loader)) {}

  // The entry object; the first call loads the library. Null when the
  // library failed, then and for the rest of the run (no second attempt).
  IDatabaseRoot* Root(const LogSink& log);
  bool Failed() const { return tried_ && !root_; }
  // Releases the entry object (end of the service).
  void Release() { root_.Reset(); }

 private:
  Loader loader_;
  com::ComPtr<IDatabaseRoot> root_;
  bool tried_ = false;
};

// "Qb.dll" from the program folder at level 258; load and handshake errors
// go to the log, never to a box. The library stays loaded for the run.
GisDatabaseLibrary::Loader DatabaseLibraryLoader(std::u16string_view file = gis::kDatabaseLibraryFile,
                                                 uint16_t level = gis::kDatabaseLibraryLevel);

}  // namespace qiro::service
