/*
 * Loads the GIS database library on first use and keeps its entry object for later calls.
 */
#include "service/writer/DatabaseLibrary.h"

#include "service/model/Layers.h"

namespace qiro::service {

IDatabaseRoot* GisDatabaseLibrary::Root(const LogSink& log) {
  if (!tried_) {
    // Set before the loader runs, so even a throwing loader is not called again.
    tried_ = true;
    root_ = loader_ ? loader_(log) : nullptr;
  }
  return root_.Get();
}

GisDatabaseLibrary::Loader DatabaseLibraryLoader(std::u16string_view file, uint16_t level) {
  return ServiceLibraryLoader<IDatabaseRoot>(file, level, &gis::LoadDatabaseLibrary);
}

}  // namespace qiro::service
