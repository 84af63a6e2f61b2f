/*
 * Turns text into typed values, trying null, then an integer, then a floating-point number, before
 * keeping it as text; the line reader applies this to tab-separated cells.
 */
#include "standins/gis/tool/RecordLines.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace qiro::gisstore {

Value ParseValue(const std::string& text) {
  if (text == "null") return std::monostate{};
  // strtoll would stop at once with `used` equal to `end`, and the empty text would become 0.
  if (text.empty()) return text;
  // The whole text must be read: a NUL inside ends what strtoll sees.
  const char* const end = text.c_str() + text.size();
  char* used = nullptr;
  errno = 0;
  long long i = std::strtoll(text.c_str(), &used, 10);
  if (used == end && errno != ERANGE) return static_cast<int64_t>(i);
  double d = std::strtod(text.c_str(), &used);
  if (used == end) return d;
  return text;
}

void ReadRecordLines(std::istream& in, const std::function<void(const std::vector<Value>&)>& record) {
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<Value> values;
    std::istringstream cells(line);
    // Two tabs in a row give an empty text between them.
    for (std::string cell; std::getline(cells, cell, '\t');) values.push_back(ParseValue(cell));
    record(values);
  }
}

}  // namespace qiro::gisstore
