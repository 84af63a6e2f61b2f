// Objects of the stand-in database library. Every object that belongs to one
// open database shares its state: the database file and the last error.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/gis/GisDatabase.h"
#include "platform/com/ComObject.h"
#include "standins/gis/com/StandinCom.h"
#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/FileWatch.h"
#include "standins/gis/store/Names.h"
#include "standins/gis/store/Places.h"

namespace qiro::qb {

using qiro::com::ComObject;
using qiro::com::ComPtr;

// API level of this library.
inline constexpr LONG kApiLevel = 0x102;
inline constexpr uint16_t kApiVersion = gisstandin::ApiVersionWord(kApiLevel);

gisstandin::FailureScript& Failures();

// How long a database object's operations wait for another user's lock:
// option 0 (the service's, before every open) answers "locked" soon, so that
// a loop that writes many records is not held up by each of them.
inline constexpr int kLockWaitMs = 5000;
inline constexpr int kOptionZeroLockWaitMs = 250;

struct DatabaseState {
  std::shared_ptr<gisstore::DatabaseFile> file;
  int lockWaitMs = kLockWaitMs;
  LONG lastCode = 0;
  std::u16string lastText;

  void ClearError() {
    lastCode = 0;
    lastText.clear();
  }
  void SetError(LONG code, std::u16string text) {
    lastCode = code;
    lastText = std::move(text);
  }
  // Runs `work`; a storage failure becomes the last error and false.
  bool Try(const std::function<void()>& work);
};
using StatePtr = std::shared_ptr<DatabaseState>;

// The open connection to a database file: one per file and thread, kept
// open while the file stays the same file, so that opening a database by
// path again costs no new connection.
std::shared_ptr<gisstore::DatabaseFile> SharedDatabaseFile(const std::string& path, const std::string& sourcesRoot);

ComPtr<IDatabase> NewDatabase();
ComPtr<ITableDefinition> NewTableDefinition();
ComPtr<IQueries> NewQueries(StatePtr state);
ComPtr<IQuery> NewQuery(StatePtr state, const gisstore::QueryInfo& query);
ComPtr<ITable> NewTable(const gisstore::TableRef& table);

// The table a table object stands for; null for objects of another library.
const gisstore::TableRef* TableOf(ITable* table);
// The fields of a definition made by this library; null otherwise.
const std::vector<gisstore::FieldDef>* FieldsOf(ITableDefinition* definition);

}  // namespace qiro::qb
