// Checks for the names that reach storage from outside: identifiers of new
// tables, fields and queries, and the parts of paths below a configured
// folder (data-source names, table folders, server paths).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qiro::gisstore {

// True for a name that may become a new table, field or query: 1 to 64 bytes
// of letters (any script), digits and '_', not starting with a digit and not
// in the namespace of the storage's own tables.
bool IsAcceptableName(std::string_view name);
// Throws StoreError(BadName) naming `what` when the name is not acceptable.
void RequireAcceptableName(std::string_view name, std::string_view what);

// True for one path segment below a configured folder: not empty, not "." or
// "..", no separator, no control character.
bool IsSafePathSegment(std::string_view segment);

// Splits a relative path at '/' and '\\' and checks every segment; throws
// StoreError(BadName) for absolute paths, empty segments, "." and "..".
std::vector<std::string> SafeRelativeSegments(std::string_view path, std::string_view what);

// "folder\\table" -> folder segments and the table name (checked).
struct FolderAndTable {
  std::vector<std::string> folder;
  std::string table;
};
FolderAndTable SplitTableName(std::string_view name);

// ASCII case-insensitive equality, as SQLite compares identifiers.
bool SameName(std::string_view a, std::string_view b);

}  // namespace qiro::gisstore
