/*
 * Checks names by two rule sets, working on bytes without regard to locale. IsAcceptableName is
 * the strict one, for table names; IsSafePathSegment is looser and guards single parts of a path,
 * allowing spaces and inner dots. SplitTableName applies both: the folder goes through
 * SafeRelativeSegments and the table through RequireAcceptableName. The functions that throw
 * report a refused name as BadName.
 */
#include "standins/gis/store/Names.h"

#include "standins/gis/store/Sqlite.h"

namespace qiro::gisstore {

namespace {

// RequireAcceptableName repeats this number in its message.
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxSegmentBytes = 128;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // The size test comes first, so "ql" does not match the prefix "ql_".
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Folds only A to Z: "Roads" equals "ROADS", but "É" and "é" differ.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool IsAcceptableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // Reading name[0] relies on the empty name having been refused above. "2nd" fails, "nd2" passes.
  if (IsAsciiDigit(static_cast<unsigned char>(name[0]))) return false;
  // Our metadata tables and SQLite's own live under these prefixes.
  if (StartsWithNoCase(name, "sqlite_") || StartsWithNoCase(name, "qb_") || StartsWithNoCase(name, "ql_")) return false;
  for (unsigned char c : name) {
    // Bytes of multi-byte UTF-8 sequences are letters of other scripts.
    if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c >= 0x80)) return false;
  }
  return true;
}

void RequireAcceptableName(std::string_view name, std::string_view what) {
  if (!IsAcceptableName(name))
    throw StoreError(StoreCode::BadName,
                     std::string(what) + " name is not acceptable (letters, digits and '_', at most 64 bytes)");
}

bool IsSafePathSegment(std::string_view segment) {
  if (segment.empty() || segment.size() > kMaxSegmentBytes) return false;
  // Only the whole segment counts, so "a..b" passes.
  if (segment == "." || segment == "..") return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control character
  // test.
  for (unsigned char c : segment) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::vector<std::string> SafeRelativeSegments(std::string_view path, std::string_view what) {
  std::vector<std::string> segments;
  size_t start = 0;
  // The "<=" gives a trailing separator its empty last segment, which is then refused. "a/b"
  // yields "a" and "b"; "a/", "/a", "a//b" and an empty path all throw.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!IsSafePathSegment(segment))
      throw StoreError(StoreCode::BadName, std::string(what) + " must stay inside its configured folder");
    segments.emplace_back(segment);
    start = end + 1;
  }
  return segments;
}

FolderAndTable SplitTableName(std::string_view name) {
  FolderAndTable result;
  // Only the last backslash separates the table: "roads\main\lanes" gives the folder {roads, main}
  // and the table "lanes", while "lanes" alone gives an empty folder. A slash after that backslash
  // fails as part of the table name.
  size_t cut = name.find_last_of('\\');
  std::string_view table = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (cut != std::string_view::npos && cut > 0)
    result.folder = SafeRelativeSegments(name.substr(0, cut), "the folder of a table");
  else if (cut == 0)
    throw StoreError(StoreCode::BadName, "the folder of a table must stay inside its data source");
  RequireAcceptableName(table, "table");
  result.table = std::string(table);
  return result;
}

}  // namespace qiro::gisstore
