// CTreeItemLayer::LoadLayerStructure: the layer's own database and the
// database of every object type, each opened anew, with their queries and
// field captions.
#include "admin/tree/TreeItem.h"

namespace qiro::admin {
namespace {

// False when the walk has to end: a query list, field list or field that an
// opened database should have is missing.
bool WalkDatabase(IDatabaseRoot* databaseRoot, LayerDatabaseEntry& entry) {
  if (!databaseRoot) return true;
  com::ComPtr<IDatabase> database = databaseRoot->CreateDatabase();
  if (!database) return true;
  if (database->Open(entry.path) != VARIANT_TRUE) return true;  // keeps BaseID and path
  entry.name = database->GetName();
  com::ComPtr<IQueries> queries = database->GetQueries();
  if (!queries) return false;
  const LONG queryCount = queries->Count();
  for (LONG q = 0; q < queryCount; ++q) {
    com::ComPtr<IQuery> query = queries->Item(q);
    if (!query) continue;
    com::ComPtr<IQueryStructure> structure = query->GetStructure();
    if (!structure) continue;
    LayerQueryEntry queryEntry;
    queryEntry.name = query->GetName();
    com::ComPtr<IQueryFields> fields = structure->GetFields();
    if (!fields) return false;
    const LONG fieldCount = fields->Count();
    for (LONG f = 0; f < fieldCount; ++f) {
      com::ComPtr<IQueryField> field = fields->Item(f);
      if (!field) return false;
      std::u16string caption = field->GetCaption();
      queryEntry.fields[field->GetName()] = std::move(caption);  // a later equal name overwrites
    }
    entry.queries[int32_t(q)] = std::move(queryEntry);
  }
  return true;
}

}  // namespace

void CTreeItemLayer::LoadLayerStructure(IDatabaseRoot* databaseRoot) {
  if (!layer) return;
  if (const LONG ownId = layer->GetOwnDatabaseId(); ownId >= 1) {
    LayerDatabaseEntry& entry = structure[kOwnDatabaseKey];
    entry.baseId = ownId;
    entry.path = layer->GetOwnDatabasePath();
    if (!WalkDatabase(databaseRoot, entry)) return;
  }
  com::ComPtr<IObjectTypes> types = layer->GetObjectTypes();
  if (!types) return;
  const LONG typeCount = types->Count();
  for (LONG i = 0; i < typeCount; ++i) {
    com::ComPtr<IObjectType> type = types->Item(i);
    if (!type) continue;
    const LONG databaseId = type->GetDatabaseId();
    if (databaseId == 0) continue;
    LayerDatabaseEntry& entry = structure[type->GetKey()];
    entry.baseId = databaseId;
    entry.path = type->GetDatabasePath();
    if (!WalkDatabase(databaseRoot, entry)) return;
  }
}

}  // namespace qiro::admin
