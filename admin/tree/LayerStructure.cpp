// CTreeItemLayer::LoadLayerStructure: the layer's own database and the
// database of every object type, each opened anew, with their queries and
// field captions.
#include "admin/tree/TreeItem.h"

namespace qiro::admin {
namespace {

using gis::Needed;

// A query list, field list or field that an opened database should have
// and does not is the library's failure: it ends the walk as an error does.
// A database that cannot be made or opened, a missing query or structure
// are passed over.
void WalkDatabase(IDatabaseRoot* databaseRoot, LayerDatabaseEntry& entry) {
  if (!databaseRoot) return;
  com::ComPtr<IDatabase> database = databaseRoot->CreateDatabase();
  if (!database) return;
  if (database->Open(entry.path) != VARIANT_TRUE) return;  // keeps BaseID and path
  entry.name = database->GetName();
  com::ComPtr<IQueries> queries = Needed(database->GetQueries());
  const LONG queryCount = queries->Count();
  for (LONG q = 0; q < queryCount; ++q) {
    com::ComPtr<IQuery> query = queries->Item(q);
    if (!query) continue;
    com::ComPtr<IQueryStructure> structure = query->GetStructure();
    if (!structure) continue;
    LayerQueryEntry queryEntry;
    queryEntry.name = query->GetName();
    com::ComPtr<IQueryFields> fields = Needed(structure->GetFields());
    const LONG fieldCount = fields->Count();
    for (LONG f = 0; f < fieldCount; ++f) {
      com::ComPtr<IQueryField> field = Needed(fields->Item(f));
      std::u16string caption = field->GetCaption();
      queryEntry.fields[field->GetName()] = std::move(caption);  // a later equal name overwrites
    }
    entry.queries[int32_t(q)] = std::move(queryEntry);
  }
}

}  // namespace

void CTreeItemLayer::LoadLayerStructure(IDatabaseRoot* databaseRoot) {
  if (!layer) return;
  if (const LONG ownId = layer->GetOwnDatabaseId(); ownId >= 1) {
    LayerDatabaseEntry& entry = structure[kOwnDatabaseKey];
    entry.baseId = ownId;
    entry.path = layer->GetOwnDatabasePath();
    WalkDatabase(databaseRoot, entry);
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
    WalkDatabase(databaseRoot, entry);
  }
}

}  // namespace qiro::admin
