// "qiro-layer add-records" input into a database of a layer: the first line
// names the fields (tab-separated, as on the command line), every further
// line is a record. A whole number is only ever taken from a text that is
// exactly that number.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"
#include "standins/gis/tool/RecordLines.h"

using namespace qiro::gisstore;

namespace {

struct Site {
  std::string folder;
  std::unique_ptr<DatabaseFile> db;
  QueryInfo query;
  Site() {
    std::string pattern =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qiro-layer-records-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    folder = pattern;
    ::setenv("QIRO_GIS_HOME", (folder + "/home").c_str(), 1);
    const std::string path = folder + "/site.qlayer";
    LayerFile::Create(path);
    LayerFile layer(path);
    const auto info = layer.AddDatabase("Objects");
    db = std::make_unique<DatabaseFile>(layer.DatabaseFilePath(info), folder + "/home/sources");
    const TableRef table = db->CreateTable("", "Objects",
                                           {{"Sys", kFieldInt32, 0, true},
                                            {"Name", kFieldText, 40},
                                            {"Value", kFieldDouble},
                                            {"Stamp", kFieldDateTime},
                                            {"Status", kFieldInt32}});
    query = db->AddQuery("Objects");
    db->SetQueryTable(query.id, table);
    for (const char* field : {"Sys", "Name", "Value", "Stamp", "Status"})
      db->AddQueryField(query.id, field, std::string(field) == "Value" ? "Value of the tag" : "");
    db->SetKeyField(query.id, "Sys");
    query = *db->FindQuery("Objects");
  }
  ~Site() {
    db.reset();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

void CheckValue(const std::string& cell) {
  const Value v = ParseValue(cell);
  if (const int64_t* i = std::get_if<int64_t>(&v)) {
    // strtold reads the same text; a whole number is exact in a long double.
    char* end = nullptr;
    const long double read = std::strtold(cell.c_str(), &end);
    if (end != cell.c_str() + cell.size() || read != static_cast<long double>(*i)) __builtin_trap();
  } else if (std::holds_alternative<double>(v)) {
    if (cell.find('\0') != std::string::npos) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Site site;
  if (!site.db) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::string header;
  std::getline(in, header);
  std::vector<std::string> fields;
  std::istringstream names(header);
  for (std::string name; std::getline(names, name, '\t');) fields.push_back(name);
  std::istringstream cells(input.substr(std::min(input.size(), header.size() + 1)));
  for (std::string cell; std::getline(cells, cell, '\n');) {
    std::istringstream line(cell);
    for (std::string value; std::getline(line, value, '\t');) CheckValue(value);
  }
  ReadRecordLines(in, [&](const std::vector<Value>& values) {
    try {
      site.db->AppendRecord(site.query, fields, values);
    } catch (const std::exception&) {
      // What the tool reports and ends with.
    }
  });
  // The table stays small.
  static unsigned runs = 0;
  if (++runs % 256 == 0) site.db->db().Exec("DELETE FROM \"Objects\"");
  return 0;
}
