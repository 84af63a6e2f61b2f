// What qiro-layer reads as values: on its command line and, for
// add-records, one record a line from standard input.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "standins/gis/store/Sqlite.h"

namespace qiro::gisstore {

// "null", a whole number within 64 bits, a decimal number, or text: a text
// that is only partly a number, or a whole number too large, is not cut.
Value ParseValue(const std::string& text);

// The values of every non-empty line of `in`, separated by tabs, one call of
// `record` per line.
void ReadRecordLines(std::istream& in, const std::function<void(const std::vector<Value>&)>& record);

}  // namespace qiro::gisstore
