// Objects of the stand-in map library. Every object of one open layer shares
// its state: the layer file and where it was opened from.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/gis/GisMap.h"
#include "platform/com/ComObject.h"
#include "standins/gis/com/StandinCom.h"
#include "standins/gis/store/FileWatch.h"
#include "standins/gis/store/LayerFile.h"
#include "standins/gis/store/Places.h"

namespace qiro::qirolib {

using qiro::com::ComObject;
using qiro::com::ComPtr;

// API level of this library (293).
inline constexpr uint16_t kApiVersion = gisstandin::ApiVersionWord(0x125);

gisstandin::FailureScript& Failures();
// Layers marked dead by the test hook, by display path.
bool IsMarkedDead(const std::string& displayPath);

struct LayerState {
  gisstore::Places places;
  std::unique_ptr<gisstore::LayerFile> file;
  std::string localPath;
  std::string displayPath;  // handed out by GetPath: never a login
  // Server layers: the host, the folder of the layer below it and the login
  // part as it was given ("user:password@"), kept to open the layer's
  // databases and never handed out.
  bool server = false;
  std::string host;
  std::string folder;
  std::string login;
  // The layer file at `localPath`, watched from before it was opened.
  gisstore::FileWatch watch;

  // Whether a file is at `localPath`; looked at only after a change.
  bool FilePresent();

  // The path of a database of this layer as GetPath reports it.
  std::string DatabaseDisplayPath(const gisstore::LayerDatabaseInfo& database) const;
  // The same in UTF-16, made once per database and file name: a write pass
  // asks for it with every record.
  const std::u16string& DatabaseDisplayPath16(const gisstore::LayerDatabaseInfo& database);
  // The same with the login, for opening it.
  std::string DatabaseOpenPath(const gisstore::LayerDatabaseInfo& database) const;

 private:
  struct DisplayPath {
    std::string fileName;
    std::u16string path;
  };
  std::map<int64_t, DisplayPath> displayPaths_;  // by database id
};
using StatePtr = std::shared_ptr<LayerState>;

// Opens `path` (a layer file, or "qiro://[login@]host/path"); null when it
// cannot be opened. Never logs, and never names the login.
ComPtr<ILayer> OpenLayerAt(const std::string& path);

ComPtr<ILayerDatabases> NewLayerDatabases(StatePtr state);
ComPtr<ILayerDatabase> NewLayerDatabase(StatePtr state, const gisstore::LayerDatabaseInfo& info);
ComPtr<IObjectTypes> NewObjectTypes(StatePtr state);
ComPtr<IMapObjects> NewMapObjects(StatePtr state);
ComPtr<ILayerThemes> NewLayerThemes(StatePtr state);

// An open database of the database library (libqb.so beside this library);
// null when the library or the database cannot be opened.
ComPtr<IDatabase> OpenDatabase(const std::string& path);

}  // namespace qiro::qirolib
