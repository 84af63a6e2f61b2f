// qiro-layer: sets up and inspects layers and databases of the stand-in GIS
// libraries, so that a person can prepare a site and see the values arrive.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "standins/gis/store/DatabaseFile.h"
#include "standins/gis/store/LayerFile.h"
#include "standins/gis/store/Names.h"
#include "standins/gis/store/Places.h"
#include "standins/gis/tool/RecordLines.h"

using namespace qiro::gisstore;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// One row of the command table. minArgs counts the arguments after the command's name, and main
// checks it before calling run, so run may index that many without a test; optional ones need a
// size check.
struct Command {
  std::string usage;
  size_t minArgs;
  std::function<void(const Args&)> run;
};

// The exception ends in main's handler, which prints the text and returns 1. Because this never
// returns, callers can use a checked optional right after the call.
[[noreturn]] void UsageError(const std::string& text) { throw std::invalid_argument(text); }

// A layer argument: a file, or "qiro://host/path" (the server's own file).
std::string LayerPath(const std::string& arg) {
  // A plain file name passes through unchanged; only server paths are mapped, through the places
  // named by the environment.
  if (!IsServerPath(arg)) return arg;
  auto server = ParseServerPath(arg);
  if (!server || server->hasLogin) UsageError("give server layers as qiro://host/path, without a login");
  return MapServerPath(PlacesFromEnvironment(), *server);
}

// Accepts the text only if stoll consumed all of it: "12ab" stops after 2 of 4 characters and is
// refused. When stoll throws, for no digits or for overflow, used stays 0 and the same comparison
// refuses it. Empty text needs its own test, since 0 equals its size.
int64_t Number(const std::string& text) {
  size_t used = 0;
  int64_t n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (const std::exception&) {}
  if (used != text.size() || text.empty()) UsageError("not a number: " + text);
  return n;
}

std::string Show(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) {
    std::ostringstream out;
    // Fifteen significant digits keep short decimals readable: 0.1 prints as 0.1, where 17 digits
    // would give 0.10000000000000001.
    out.precision(15);
    out << *d;
    return out.str();
  }
  return std::get<std::string>(v);
}

// Cuts at the first separator only, so "Name=a=b" gives "Name" and "a=b". Without a separator the
// second part is empty.
std::pair<std::string, std::string> SplitPair(const std::string& text, char separator) {
  size_t cut = text.find(separator);
  if (cut == std::string::npos) return {text, {}};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

// Opens one database of a layer that is already open. layerArg must be the argument as the user
// typed it, not the mapped path, because only the typed form still names the host whose sources
// are used.
std::unique_ptr<DatabaseFile> OpenDatabaseOf(LayerFile& layer, const std::string& id, const std::string& layerArg) {
  auto info = layer.DatabaseById(Number(id));
  if (!info) UsageError("the layer has no database " + id);
  auto places = PlacesFromEnvironment();
  std::string sources = places.LocalSources();
  if (auto server = ParseServerPath(layerArg)) sources = places.HostSources(server->host);
  return std::make_unique<DatabaseFile>(layer.DatabaseFilePath(*info), sources);
}

QueryInfo RequireQuery(DatabaseFile& db, const std::string& name) {
  auto q = db.FindQuery(name);
  if (!q) UsageError("no query " + name);
  return *q;
}

// "Name:text:40" gives a text field of size 40, and "Sys:int:key" an integer key field. The parts
// after the type may come in either order; whatever is not "key" must be a number, so an empty
// part in the middle is refused.
FieldDef ParseFieldDef(const std::string& spec) {
  // NAME:TYPE[:SIZE][:key]
  std::vector<std::string> parts;
  std::stringstream in(spec);
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  if (parts.size() < 2) UsageError("a field is NAME:TYPE[:SIZE][:key]: " + spec);
  static const std::map<std::string, int32_t> types = {{"text", kFieldText},
                                                       {"int", kFieldInt32},
                                                       {"double", kFieldDouble},
                                                       {"datetime", kFieldDateTime},
                                                       {"key", kFieldKey}};
  auto type = types.find(parts[1]);
  if (type == types.end()) UsageError("field types: text int double datetime key");
  // The type "key" makes the field a key by itself, without the suffix.
  FieldDef def{parts[0], type->second, 0, type->second == kFieldKey};
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "key")
      def.key = true;
    else
      def.size = static_cast<int32_t>(Number(parts[i]));
  }
  return def;
}

// Builds a query over a table that must already exist, since its fields are read from the table's
// columns. Every column becomes a field, with an empty caption where none was given; a caption for
// an unknown column has no effect.
void AddQuery(DatabaseFile& db, const std::string& name, const TableRef& table, const std::string& key,
              const std::map<std::string, std::string>& captions) {
  auto q = db.AddQuery(name);
  db.SetQueryTable(q.id, table);
  for (const auto& column : TableColumns(db.db(), "main", table.table)) {
    auto caption = captions.find(column.name);
    db.AddQueryField(q.id, column.name, caption == captions.end() ? "" : caption->second);
  }
  db.SetKeyField(q.id, key);
}

void PrintRows(const Rows& rows) {
  for (size_t i = 0; i < rows.columns.size(); ++i) std::cout << (i ? "\t" : "") << rows.columns[i];
  std::cout << "\n";
  for (const auto& row : rows.rows) {
    for (size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << Show(row[i]);
    std::cout << "\n";
  }
}

void List(const Args& a) {
  LayerFile layer(LayerPath(a[0]));
  std::cout << "items:\n";
  for (const auto& name : layer.ItemNames())
    std::cout << "  " << name << " (" << layer.ReadItem(name)->size() << " bytes)\n";
  std::cout << "own database: " << layer.OwnDatabaseId() << "\nthemes: " << (layer.HasThemes() ? "on" : "off")
            << "\ndatabases:\n";
  for (const auto& info : layer.Databases()) {
    std::cout << "  " << info.id << " \"" << info.name << "\" " << info.fileName << "\n";
    // The original argument goes along, so that a server layer's databases get their host's
    // sources.
    auto db = OpenDatabaseOf(layer, std::to_string(info.id), a[0]);
    for (const auto& q : db->Queries()) {
      std::cout << "    query \"" << q.name << "\" table " << (q.table ? q.table->table : "-") << " key "
                << (q.keyField.empty() ? "-" : q.keyField) << "\n";
      for (const auto& f : db->Fields(q.id)) std::cout << "      " << f.name << " \"" << f.caption << "\"\n";
    }
  }
  std::cout << "object types:\n";
  for (const auto& t : layer.ObjectTypes()) std::cout << "  " << t.key << " database " << t.databaseId << "\n";
}

// Shared by the demo and by add-history-table, so both make the same table. The values are name,
// type, size and key flag; those left out keep their defaults.
const std::vector<FieldDef>& HistoryFields() {
  static const std::vector<FieldDef> fields = {
      {"Id", kFieldKey, 0, true},       {"Sys", kFieldInt32},        {"TagId", kFieldInt32},
      {"TagIdIndex", kFieldInt32},      {"TagReal", kFieldDouble},   {"TagString", kFieldText, 100},
      {"TagTimeStamp", kFieldDateTime}, {"TagQuality", kFieldInt32}, {"TagInfo", kFieldText, 10}};
  return fields;
}

// Builds the layer in dependency order: each database is added to the layer before its file is
// opened, and its table exists before the query over it. Each DatabaseFile lives in its own block,
// so it is gone before the layer is changed again.
void Demo(const Args& a) {
  fs::create_directories(a[0]);
  std::string path = (fs::path(a[0]) / "demo.qlayer").string();
  LayerFile::Create(path);
  LayerFile layer(path);
  auto objects = layer.AddDatabase("Objects");
  layer.SetOwnDatabaseId(objects.id);
  {
    DatabaseFile db(layer.DatabaseFilePath(objects), PlacesFromEnvironment().LocalSources());
    auto table = db.CreateTable("", "Objects",
                                {{"Sys", kFieldInt32, 0, true},
                                 {"Name", kFieldText, 40},
                                 {"Value", kFieldDouble},
                                 {"Stamp", kFieldDateTime},
                                 {"Status", kFieldInt32}});
    AddQuery(db, "Objects", table, "Sys", {{"Value", "Value of the tag"}, {"Stamp", "Time of the value"}});
    // AddQuery returns nothing, so the finished query is looked up again for the records.
    auto q = *db.FindQuery("Objects");
    for (int64_t sys = 1; sys <= 3; ++sys) db.AppendRecord(q, {"Sys", "Name"}, {sys, "Valve " + std::to_string(sys)});
  }
  layer.PutObjectType("Valve", objects.id);
  // The object ids 1 to 3 repeat the Sys keys of the records above, which is what ties an object
  // to its record.
  for (int64_t sys = 1; sys <= 3; ++sys) layer.PutObject(sys, "Valve", 0);
  auto history = layer.AddDatabase("History");
  {
    DatabaseFile db(layer.DatabaseFilePath(history), PlacesFromEnvironment().LocalSources());
    AddQuery(db, "HistoryQuery", db.CreateTable("", "HistoryData", HistoryFields()), "Id", {});
  }
  std::cout << path << "\n";
}

void AddAccount(const Args& a) {
  auto places = PlacesFromEnvironment();
  // Opening the list for appending creates the file but not its folder.
  fs::create_directories(places.home);
  std::string line;
  if (a.size() > 1 && a[1] == "--os") {
    line = MakeOsAccountLine(a[0]);
  } else {
    std::string password;
    // The prompt appears only when a person is typing, and on the error stream, so piped input
    // gets none and standard output stays empty.
    if (isatty(STDIN_FILENO)) std::cerr << "password: ";
    std::getline(std::cin, password);
    line = MakePasswordAccountLine(a[0], password);
  }
  // The list holds hashes only; still, only its owner reads it (an older
  // list is made so too).
  std::ofstream out(places.AccountsFile(), std::ios::app);
  ::chmod(places.AccountsFile().c_str(), 0600);
  // Written after the mode is set, so the new line does not reach the file under wider rights.
  out << line << "\n";
  // Flushing here brings a write error to light; the stream's destructor would swallow it.
  if (!out.flush()) throw std::runtime_error("cannot write the account list");
}

// The table is built on the first call and then shared by main and PrintUsage. A new command needs
// only a row here, and the map's order lists the commands by name.
const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"create", {"LAYER", 1, [](const Args& a) { LayerFile::Create(LayerPath(a[0])); }}},
      {"add-database",
       {"LAYER NAME [--own]  (prints the id)", 2,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          auto info = layer.AddDatabase(a[1]);
          // The option is recognised only directly after the name.
          if (a.size() > 2 && a[2] == "--own") layer.SetOwnDatabaseId(info.id);
          std::cout << info.id << "\n";
        }}},
      {"add-table",
       {"LAYER DB-ID TABLE NAME:TYPE[:SIZE][:key]...  (types text int double datetime key)", 4,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          std::vector<FieldDef> fields;
          // Field specifications start at index 3, and the minimum of 4 arguments ensures at least
          // one.
          for (size_t i = 3; i < a.size(); ++i) fields.push_back(ParseFieldDef(a[i]));
          OpenDatabaseOf(layer, a[1], a[0])->CreateTable("", a[2], fields);
        }}},
      {"add-history-table",
       {"LAYER DB-ID  (HistoryData with query HistoryQuery, as the administrator makes it)", 2,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          auto db = OpenDatabaseOf(layer, a[1], a[0]);
          AddQuery(*db, "HistoryQuery", db->CreateTable("", "HistoryData", HistoryFields()), "Id", {});
        }}},
      {"add-query",
       {"LAYER DB-ID QUERY TABLE KEY-FIELD [FIELD=CAPTION]...", 5,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          std::map<std::string, std::string> captions;
          // insert keeps an existing entry, so if a field is given twice the first caption wins.
          for (size_t i = 5; i < a.size(); ++i) captions.insert(SplitPair(a[i], '='));
          // The temporary database object lives until the end of this statement, so the reference
          // stays valid throughout AddQuery.
          AddQuery(*OpenDatabaseOf(layer, a[1], a[0]), a[2], TableRef{"", {}, a[3]}, a[4], captions);
        }}},
      {"add-record",
       {"LAYER DB-ID QUERY FIELD=VALUE...  (null, numbers, or text)", 4,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          auto db = OpenDatabaseOf(layer, a[1], a[0]);
          std::vector<std::string> fields;
          std::vector<Value> values;
          for (size_t i = 3; i < a.size(); ++i) {
            auto [field, value] = SplitPair(a[i], '=');
            // The two lists run in parallel: the value at an index belongs to the field at the
            // same index.
            fields.push_back(field);
            values.push_back(ParseValue(value));
          }
          db->AppendRecord(RequireQuery(*db, a[2]), fields, values);
        }}},
      {"add-records",
       {"LAYER DB-ID QUERY FIELD...  (one record a line from standard input, values separated by tabs)", 4,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          auto db = OpenDatabaseOf(layer, a[1], a[0]);
          // The query is looked up once, before any input is read, so a wrong name fails without
          // consuming a line.
          const auto query = RequireQuery(*db, a[2]);
          const std::vector<std::string> fields(a.begin() + 3, a.end());
          ReadRecordLines(std::cin, [&](const std::vector<Value>& values) { db->AppendRecord(query, fields, values); });
        }}},
      {"add-object-type",
       {"LAYER KEY DB-ID", 3, [](const Args& a) { LayerFile(LayerPath(a[0])).PutObjectType(a[1], Number(a[2])); }}},
      {"add-object",
       {"LAYER ID TYPE-KEY [FLAG]", 3,
        [](const Args& a) {
          LayerFile(LayerPath(a[0]))
              .PutObject(Number(a[1]), a[2], a.size() > 3 ? static_cast<int32_t>(Number(a[3])) : 0);
        }}},
      {"set-themes", {"LAYER on|off", 2, [](const Args& a) { LayerFile(LayerPath(a[0])).SetHasThemes(a[1] == "on"); }}},
      {"put-item",
       {"LAYER NAME FILE|-", 3,
        [](const Args& a) {
          std::ifstream file;
          // Binary mode, because an item is stored byte for byte.
          if (a[2] != "-") file.open(a[2], std::ios::binary);
          std::istream& in = a[2] == "-" ? std::cin : file;
          // A failed open shows here, before the layer is touched. The input is also read to its
          // end before the layer is opened for writing.
          if (!in) UsageError("cannot read " + a[2]);
          std::string bytes((std::istreambuf_iterator<char>(in)), {});
          LayerFile(LayerPath(a[0])).WriteItem(a[1], bytes);
        }}},
      {"get-item",
       {"LAYER NAME  (to standard output)", 2,
        [](const Args& a) {
          auto bytes = LayerFile(LayerPath(a[0])).ReadItem(a[1]);
          if (!bytes) UsageError("the layer has no item " + a[1]);
          // The explicit length carries zero bytes through, where a C string would stop at the
          // first.
          std::cout.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        }}},
      {"list", {"LAYER", 1, List}},
      {"dump",
       {"LAYER DB-ID QUERY [KEY]", 3,
        [](const Args& a) {
          LayerFile layer(LayerPath(a[0]));
          auto db = OpenDatabaseOf(layer, a[1], a[0]);
          auto q = RequireQuery(*db, a[2]);
          // Without KEY an empty optional is passed; with it, the text must be a whole number.
          PrintRows(db->ReadRows(q, a.size() > 3 ? std::optional<Value>(Number(a[3])) : std::nullopt));
        }}},
      {"themes",
       {"LAYER  (the log of theme refreshes)", 1,
        [](const Args& a) {
          std::cout << "seq\tobject\tdatabase\tquery\tfield\n";
          for (const auto& t : LayerFile(LayerPath(a[0])).ThemeLog())
            std::cout << t.seq << "\t" << t.objectId << "\t" << t.databaseId << "\t" << t.query << "\t" << t.field
                      << "\n";
        }}},
      {"add-account", {"USER [--os]  (password from standard input)", 1, AddAccount}},
      {"demo", {"FOLDER  (a demo layer with objects and a history table)", 1, Demo}},
  };
  return commands;
}

void PrintUsage(std::ostream& out) {
  out << "usage: qiro-layer COMMAND ARGS\n";
  for (const auto& [name, command] : Commands()) out << "  " << name << " " << command.usage << "\n";
}

}  // namespace

// Returns 0 on success and for --help, 1 when a command throws, and 2 when the command is missing,
// unknown or short of arguments. Usage goes to standard output only when asked for.
int main(int argc, char** argv) {
  // A layer holds "_qv.opc" with its servers' passwords, only scrambled:
  // everything the tool creates (layers, databases, folders) is owner-only.
  ::umask(077);
  if (argc == 2 && std::string(argv[1]) == "--help") {
    PrintUsage(std::cout);
    return 0;
  }
  if (argc < 2) {
    PrintUsage(std::cerr);
    return 2;
  }
  auto found = Commands().find(argv[1]);
  // The check of argc above makes argv + 2 a valid start; with a command and nothing after it the
  // list is empty.
  Args args(argv + 2, argv + argc);
  // The lookup is tested first, since found must not be dereferenced at the end of the map.
  if (found == Commands().end() || args.size() < found->second.minArgs) {
    PrintUsage(std::cerr);
    return 2;
  }
  try {
    found->second.run(args);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qiro-layer: " << e.what() << "\n";
    return 1;
  }
}
