/*
 * Reads the simulator's JSON configuration into plain definitions and stops with a ConfigError at
 * the first thing that does not fit. Each parser is given the path of its own element, such as
 * servers[0], and extends it for its children, so that Fail can name the place. Hosts and spaces
 * are read before servers, because servers refer to both by name. Servers that name the same space
 * share one SpaceSpec, from which each Build call makes a separate AddressSpace.
 */
#include "standins/opcda-sim/SimConfig.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/text/Text.h"

namespace qiro::opcdasim {

namespace {

using json = nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// A key that is present with a null value still gives a pointer, so the callers' type checks
// refuse it instead of using the default.
const json* Member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::u16string Text(const json& obj, const char* key, const std::string& where, const std::u16string& fallback = u"") {
  const json* v = Member(obj, key);
  if (!v) return fallback;
  if (!v->is_string()) Fail(where + "." + key, "must be a string");
  return text::Utf8ToUtf16(v->get<std::string>());
}

double Number(const json& obj, const char* key, const std::string& where, double fallback) {
  const json* v = Member(obj, key);
  if (!v) return fallback;
  if (!v->is_number()) Fail(where + "." + key, "must be a number");
  return v->get<double>();
}

uint32_t Unsigned(const json& obj, const char* key, const std::string& where, uint32_t fallback) {
  // A double holds each 32-bit whole number exactly, so going through Number loses nothing.
  double d = Number(obj, key, where, fallback);
  // The range is tested before the casts, since converting a double that does not fit the integer
  // type is undefined. The last test finds fractions: 1.5 becomes 1 and no longer compares equal.
  if (d < 0 || d > 4294967295.0 || d != static_cast<double>(static_cast<uint32_t>(d))) {
    Fail(where + "." + key, "must be a whole number from 0 to 4294967295");
  }
  return static_cast<uint32_t>(d);
}

int32_t Signed(const json& obj, const char* key, const std::string& where, int32_t fallback) {
  double d = Number(obj, key, where, fallback);
  // HRESULTs may be written as unsigned hex-like numbers (3221487623) or negative.
  if (d >= 2147483648.0 && d <= 4294967295.0) d -= 4294967296.0;
  // By now 3221487623 has had 4294967296 taken off and is -1073479673, which fits; a number above
  // 4294967295 was left alone and fails here.
  if (d < -2147483648.0 || d > 2147483647.0 || d != static_cast<double>(static_cast<int32_t>(d))) {
    Fail(where + "." + key, "must be a 32-bit whole number");
  }
  return static_cast<int32_t>(d);
}

const json& Array(const json& obj, const char* key, const std::string& where) {
  // The result is a reference, so a missing key needs an empty array that outlives the call.
  // Otherwise the reference points into the document, which has to stay alive while it is used.
  static const json kEmpty = json::array();
  const json* v = Member(obj, key);
  if (!v) return kEmpty;
  if (!v->is_array()) Fail(where + "." + key, "must be an array");
  return *v;
}

// Serves items and properties alike. The type comes from the caller, because it decides which JSON
// forms are accepted.
SimValue ParseValue(const json& obj, const std::string& where, SimType type) {
  SimValue value;
  value.type = type;
  const json* v = Member(obj, "value");
  auto number = [&](const json& n, const std::string& at) {
    // true and false count as 1 and 0 for each non-text type, not just for bool.
    if (n.is_boolean()) return n.get<bool>() ? 1.0 : 0.0;
    if (!n.is_number()) Fail(at, "must be a number");
    return n.get<double>();
  };
  if (type == SimType::Bstr) {
    if (v && !v->is_string()) Fail(where + ".value", "must be a string for type bstr");
    if (v) value.text = text::Utf8ToUtf16(v->get<std::string>());
    // Text is a single string held in `text`; `numbers` stays empty and Normalise is not called.
    return value;
  }
  if (!v) {
    // A missing value becomes a scalar 0, so there is a number to normalise.
    value.numbers.push_back(0);
  } else if (v->is_array()) {
    // The JSON form decides, not the length: [5] is marked as an array, 5 is not.
    value.isArray = true;
    for (size_t i = 0; i < v->size(); ++i) {
      value.numbers.push_back(number((*v)[i], where + ".value[" + std::to_string(i) + "]"));
    }
  } else {
    value.numbers.push_back(number(*v, where + ".value"));
  }
  value.Normalise();
  return value;
}

// The fallback is for a missing type only; an unknown name is an error.
SimType ParseType(const json& obj, const std::string& where, SimType fallback) {
  const json* t = Member(obj, "type");
  if (!t) return fallback;
  SimType type;
  if (!t->is_string() || !SimTypeFromName(t->get<std::string>(), type)) {
    Fail(where + ".type", "unknown type");
  }
  return type;
}

void RequireObject(const json& v, const std::string& where) {
  if (!v.is_object()) Fail(where, "must be an object");
}

std::u16string RequireName(const json& obj, const std::string& where) {
  std::u16string name = Text(obj, "name", where);
  if (name.empty()) Fail(where + ".name", "must not be empty");
  return name;
}

SimProperty ParseProperty(const json& obj, const std::string& where) {
  RequireObject(obj, where);
  SimProperty prop;
  prop.id = Unsigned(obj, "id", where, 0);
  // The default of 0 makes a missing id end in the same error as an explicit 0.
  if (prop.id == 0) Fail(where + ".id", "must be a property id above 0");
  prop.description = Text(obj, "description", where);
  prop.value = ParseValue(obj, where, ParseType(obj, where, SimType::R8));
  prop.error = Signed(obj, "error", where, 0);
  return prop;
}

ItemSpec ParseItem(const json& obj, const std::string& where) {
  RequireObject(obj, where);
  ItemSpec spec;
  spec.name = RequireName(obj, where);
  SimItem& item = spec.item;
  // May stay empty; AddressSpace::AddItem then derives the id from the parent's path and the name.
  item.itemId = Text(obj, "id", where);
  SimType type = ParseType(obj, where, SimType::R8);
  item.value = ParseValue(obj, where, type);
  item.quality = static_cast<uint16_t>(Unsigned(obj, "quality", where, kQualityGood) & 0xFFFF);
  item.accessRights = Unsigned(obj, "rights", where, 1);

  PatternParams& p = item.pattern;
  if (const json* pat = Member(obj, "pattern")) {
    if (!pat->is_string() || !ChangePatternFromName(pat->get<std::string>(), p.pattern)) {
      Fail(where + ".pattern", "must be fixed, ramp, random or bad");
    }
  }
  // ParseValue leaves a bstr without numbers, so the two patterns that need a numeric type are
  // refused while the place in the file is still known.
  if (type == SimType::Bstr && (p.pattern == ChangePattern::Ramp || p.pattern == ChangePattern::RandomWalk)) {
    Fail(where + ".pattern", "needs a numeric type");
  }
  const bool isBool = type == SimType::Bool;
  p.min = Number(obj, "min", where, 0);
  // A bool gets the range 0 to 1 unless the file says otherwise.
  p.max = Number(obj, "max", where, isBool ? 1 : 100);
  p.step = Number(obj, "step", where, 1);
  p.periodMs = Unsigned(obj, "periodMs", where, 1000);
  // Compared after the defaults are filled in, so an R8 item with min 200 and no max is refused
  // against the default 100.
  if (p.min > p.max) Fail(where, "min is above max");
  // Replaces the good quality set above as a default; a quality written in the file is kept.
  if (p.pattern == ChangePattern::BadQuality && !Member(obj, "quality")) item.quality = kQualityBad;

  // Property ids have to be unique within one item; other items may use the same ids.
  std::set<uint32_t> ids;
  const json& props = Array(obj, "properties", where);
  for (size_t i = 0; i < props.size(); ++i) {
    std::string at = where + ".properties[" + std::to_string(i) + "]";
    SimProperty prop = ParseProperty(props[i], at);
    if (!ids.insert(prop.id).second) Fail(at + ".id", "duplicate property id");
    item.properties.push_back(std::move(prop));
  }
  return spec;
}

// Calls itself for child branches. The root takes no name or enterable flag, so those keys are not
// read for it.
BranchSpec ParseBranch(const json& obj, const std::string& where, bool isRoot) {
  RequireObject(obj, where);
  BranchSpec spec;
  if (!isRoot) {
    spec.name = RequireName(obj, where);
    if (const json* e = Member(obj, "enterable")) {
      if (!e->is_boolean()) Fail(where + ".enterable", "must be true or false");
      spec.enterable = e->get<bool>();
    }
  }
  // Items and branches share one set of names, because Browser::ItemId looks among the leaves
  // first and an item would hide a branch of the same name.
  std::set<std::u16string> names;
  const json& items = Array(obj, "items", where);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string at = where + ".items[" + std::to_string(i) + "]";
    spec.items.push_back(ParseItem(items[i], at));
    if (!names.insert(spec.items.back().name).second) Fail(at + ".name", "duplicate name");
  }
  const json& branches = Array(obj, "branches", where);
  for (size_t i = 0; i < branches.size(); ++i) {
    std::string at = where + ".branches[" + std::to_string(i) + "]";
    spec.branches.push_back(ParseBranch(branches[i], at, false));
    if (!names.insert(spec.branches.back().name).second) Fail(at + ".name", "duplicate name");
  }
  return spec;
}

std::shared_ptr<SpaceSpec> ParseSpace(const json& obj, const std::string& where) {
  RequireObject(obj, where);
  auto space = std::make_shared<SpaceSpec>();
  std::u16string org = Text(obj, "organisation", where, u"hierarchical");
  if (org == u"flat")
    space->organisation = Organisation::Flat;
  else if (org != u"hierarchical")
    Fail(where + ".organisation", "must be hierarchical or flat");
  space->separator = Text(obj, "separator", where, u".");
  if (space->separator.empty()) Fail(where + ".separator", "must not be empty");
  // The space object doubles as its root branch: "items" and "branches" stand beside
  // "organisation" and "separator".
  space->root = ParseBranch(obj, where, true);
  if (space->organisation == Organisation::Flat && !space->root.branches.empty()) {
    Fail(where + ".branches", "a flat space has no branches");
  }
  // Building checks that every item id is unique.
  space->Build();
  return space;
}

SimHostDefinition ParseHost(const json& obj, const std::string& where) {
  RequireObject(obj, where);
  SimHostDefinition host;
  // An empty host in a server means that it is on no named host, so a host definition needs a
  // name.
  host.name = RequireName(obj, where);
  if (const json* c = Member(obj, "acceptsCallerIdentity")) {
    if (!c->is_boolean()) Fail(where + ".acceptsCallerIdentity", "must be true or false");
    host.acceptsCallerIdentity = c->get<bool>();
  }
  const json& accounts = Array(obj, "accounts", where);
  for (size_t i = 0; i < accounts.size(); ++i) {
    std::string at = where + ".accounts[" + std::to_string(i) + "]";
    RequireObject(accounts[i], at);
    host.accounts.push_back(
        SimAccount{Text(accounts[i], "domain", at), Text(accounts[i], "user", at), Text(accounts[i], "password", at)});
  }
  return host;
}

SimServerDefinition ParseServer(const json& obj, const std::string& where,
                                const std::map<std::string, std::shared_ptr<SpaceSpec>>& spaces) {
  RequireObject(obj, where);
  SimServerDefinition def;
  def.progId = Text(obj, "progId", where);
  if (def.progId.empty()) Fail(where + ".progId", "must not be empty");
  def.clsid = Text(obj, "clsid", where);
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters; this step tests the length and the
  // braces.
  if (def.clsid.size() != 38 || def.clsid.front() != u'{' || def.clsid.back() != u'}') {
    Fail(where + ".clsid", "must be a braced class id");
  }
  // Falls back to the ProgID, which therefore has to be read first.
  def.userType = Text(obj, "userType", where, def.progId);
  def.host = Text(obj, "host", where);
  def.vendor = Text(obj, "vendor", where, u"Qiro simulated OPC DA server");
  def.state = Unsigned(obj, "state", where, 1);
  if (const json* ctx = Member(obj, "contexts")) {
    if (!ctx->is_array()) Fail(where + ".contexts", "must be an array");
    // A given list replaces the defaults instead of adding to them, so both flags are cleared
    // first; an empty list leaves both off.
    def.inproc = def.local = false;
    for (const json& c : *ctx) {
      if (c == "inproc")
        def.inproc = true;
      else if (c == "local")
        def.local = true;
      else
        Fail(where + ".contexts", "entries must be inproc or local");
    }
  }
  if (const json* b = Member(obj, "browse")) {
    if (!b->is_boolean()) Fail(where + ".browse", "must be true or false");
    def.browse = b->get<bool>();
  }
  const json* spaceName = Member(obj, "space");
  if (!spaceName || !spaceName->is_string()) Fail(where + ".space", "must name a space");
  auto it = spaces.find(spaceName->get<std::string>());
  if (it == spaces.end()) Fail(where + ".space", "unknown space \"" + spaceName->get<std::string>() + "\"");
  // Shares the parsed space instead of copying it, so the definition keeps it alive after the map
  // of spaces is gone.
  def.space = it->second;
  return def;
}

// Works from the top down, since the id of a child is joined from its parent's. Adding the items
// of a branch before its child branches also fixes the order that AddressSpace::items() gives.
void BuildBranch(AddressSpace& space, SimBranch* parent, const BranchSpec& spec) {
  for (const ItemSpec& item : spec.items) {
    // The item is copied out of the spec, so the spec can be built again. Ids are unique across
    // the whole space: an item with the explicit id "A.B" clashes with an item B in branch A when
    // the separator is ".".
    if (!space.AddItem(parent, item.name, item.item)) {
      throw ConfigError("duplicate item id \"" +
                        text::Utf16ToUtf8(item.item.itemId.empty() ? item.name : item.item.itemId) + "\"");
    }
  }
  for (const BranchSpec& child : spec.branches) {
    SimBranch* branch = space.AddBranch(parent, child.name);
    branch->enterable = child.enterable;
    BuildBranch(space, branch, child);
  }
}

}  // namespace

// ParseSpace calls this once just for the duplicate check and drops the result; the spec itself is
// not changed by building.
std::unique_ptr<AddressSpace> SpaceSpec::Build() const {
  auto space = std::make_unique<AddressSpace>(organisation, separator);
  BuildBranch(*space, space->MutableRoot(), root);
  return space;
}

SimConfig ParseSimConfig(std::string_view text) {
  // Without exceptions a syntax error gives a discarded value, which is turned into a ConfigError
  // so that LoadSimConfig can add the file path.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw ConfigError("not valid JSON");
  RequireObject(doc, "config");

  SimConfig config;
  const json& hosts = Array(doc, "hosts", "config");
  for (size_t i = 0; i < hosts.size(); ++i) {
    config.hosts.push_back(ParseHost(hosts[i], "hosts[" + std::to_string(i) + "]"));
  }
  std::map<std::string, std::shared_ptr<SpaceSpec>> spaces;
  if (const json* s = Member(doc, "spaces")) {
    RequireObject(*s, "spaces");
    for (auto it = s->begin(); it != s->end(); ++it) {
      spaces[it.key()] = ParseSpace(it.value(), "spaces." + it.key());
    }
  }
  std::set<std::u16string> progIds;
  const json& servers = Array(doc, "servers", "config");
  for (size_t i = 0; i < servers.size(); ++i) {
    std::string at = "servers[" + std::to_string(i) + "]";
    config.servers.push_back(ParseServer(servers[i], at, spaces));
    const SimServerDefinition& def = config.servers.back();
    // ProgIDs are unique over the whole configuration, even between servers on different hosts.
    if (!progIds.insert(def.progId).second) Fail(at + ".progId", "duplicate ProgID");
    // A server without a host needs no host definition; any other name has to equal a defined one
    // exactly, including case.
    bool hostKnown = def.host.empty();
    for (const SimHostDefinition& h : config.hosts) hostKnown = hostKnown || h.name == def.host;
    if (!hostKnown) Fail(at + ".host", "unknown host");
  }
  return config;
}

SimConfig LoadSimConfig(const std::string& path) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError(path + ": cannot be read");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  try {
    return ParseSimConfig(buffer.str());
  } catch (const ConfigError& e) {
    // Puts the file path in front of the place inside the file, as in "sim.json: servers[0].space:
    // must name a space".
    throw ConfigError(path + ": " + e.what());
  }
}

}  // namespace qiro::opcdasim
