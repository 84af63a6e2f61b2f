// A layer of the stand-in map library: one SQLite file holding the layer's
// named items, its databases (files beside the layer), object types, map
// objects and the log of theme refreshes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/gis/store/Sqlite.h"

namespace qiro::gisstore {

struct LayerDatabaseInfo {
  int64_t id = 0;
  std::string name;
  std::string fileName;  // beside the layer file
};

struct ObjectTypeInfo {
  std::string key;
  int64_t databaseId = 0;  // 0: none
};

struct MapObjectInfo {
  int64_t id = 0;
  std::string typeKey;
  int32_t flag = 0;
};

struct ThemeUpdate {
  int64_t seq = 0;
  int64_t objectId = 0;
  int64_t databaseId = 0;
  std::string query;
  std::string field;
};

class LayerFile {
 public:
  // How long the list of databases read before answers lookups by id.
  static constexpr std::chrono::milliseconds kDatabaseListAge{1000};

  static void Create(const std::string& path);
  explicit LayerFile(const std::string& path, std::chrono::milliseconds databaseListAge = kDatabaseListAge);

  const std::string& path() const { return db_.path(); }

  std::optional<std::string> ReadItem(std::string_view name);
  void WriteItem(std::string_view name, std::string_view bytes);
  std::vector<std::string> ItemNames();

  std::vector<LayerDatabaseInfo> Databases();
  // From the list read before while it is young enough; an id it lacks is
  // looked up in the file. A database removed through another connection
  // is thus found at most `databaseListAge` longer.
  std::optional<LayerDatabaseInfo> DatabaseById(int64_t id);
  // Creates the database file beside the layer and lists it under `name`.
  LayerDatabaseInfo AddDatabase(std::string_view name);
  // Unlists the database and deletes the file it made; false for an unknown id.
  bool RemoveDatabase(int64_t id);
  // Full path of a database's file.
  std::string DatabaseFilePath(const LayerDatabaseInfo& database) const;

  int64_t OwnDatabaseId();
  void SetOwnDatabaseId(int64_t id);

  std::vector<ObjectTypeInfo> ObjectTypes();
  void PutObjectType(std::string_view key, int64_t databaseId);
  std::optional<MapObjectInfo> ObjectById(int64_t id);
  void PutObject(int64_t id, std::string_view typeKey, int32_t flag);

  // Layers have themes unless switched off.
  bool HasThemes();
  void SetHasThemes(bool on);
  void LogThemeUpdate(int64_t objectId, int64_t databaseId, std::string_view query, std::string_view field);
  std::vector<ThemeUpdate> ThemeLog();

 private:
  std::optional<Value> Meta(std::string_view key);
  void PutMeta(std::string_view key, const Value& value);
  const std::vector<LayerDatabaseInfo>& ReadDatabases();

  Database db_;
  std::string folder_;  // where the layer's databases lie

  // The databases as last read, and when.
  std::chrono::milliseconds databaseListAge_;
  std::optional<std::vector<LayerDatabaseInfo>> databases_;
  std::chrono::steady_clock::time_point databasesRead_;
};

}  // namespace qiro::gisstore
