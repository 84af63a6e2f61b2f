#include "service/writer/DatabaseLibrary.h"

#include "common/helpers/LibraryLoader.h"
#include "platform/win32/Errors.h"
#include "service/model/Layers.h"

namespace qiro::service {

IDatabaseRoot* GisDatabaseLibrary::Root(const LogSink& log) {
  if (!tried_) {
    tried_ = true;
    root_ = loader_ ? loader_(log) : nullptr;
  }
  return root_.Get();
}

GisDatabaseLibrary::Loader DatabaseLibraryLoader(std::u16string_view file, uint16_t level) {
  return [file = std::u16string(file), level](const LogSink& log) {
    LibraryErrorsToLog boxes(log);
    gis::GisLibrary<IDatabaseRoot> library;
    if (gis::LoadDatabaseLibrary(file, level, library) == gis::GisLoadResult::NotLoaded)
      ShowLibraryError(u"Failed to load library", file, win32::GetLastError());
    return library.root;
  };
}

GisDatabaseLibrary& ServiceDatabaseLibrary() {
  static GisDatabaseLibrary library(DatabaseLibraryLoader());
  return library;
}

IDatabaseRoot* LoadDatabaseLibrary(const LogSink& log) { return ServiceDatabaseLibrary().Root(log); }

}  // namespace qiro::service
