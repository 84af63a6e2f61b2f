// qiro-opcdasim-register CONFIG [REGISTRY]
// Checks a simulator configuration and writes its servers on this machine,
// and "OPC.ServerList", into the COM runtime's class registry file (default:
// the runtime's own path), so that any process activates them by ProgID.
// Other classes in the file are kept. Each class names the configuration
// (its absolute path, registry value "config"), so every program of the
// platform root starts the same simulated servers;
// $QIRO_OPCDASIM_CONFIG still overrides it.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/opcda/OpcDa.h"
#include "platform/com/Activation.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/SimConfig.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace qiro;

constexpr const char* kModule = "libqiroopcdasim.so";
constexpr const char* kFactory = "QiroOpcDaSimGetClassObject";

json ClassEntry(const std::string& clsid, const std::u16string& progId, const std::u16string& userType, bool inproc,
                bool local, const fs::path& config) {
  json contexts = json::array();
  if (inproc) contexts.push_back("inproc");
  if (local) contexts.push_back("local");
  return json{{"clsid", clsid},
              {"progId", text::Utf16ToUtf8(progId)},
              {"contexts", contexts},
              {"categories", json::array({com::GuidToUtf8(CATID_OPCDAServer10), com::GuidToUtf8(CATID_OPCDAServer20)})},
              {"userType", text::Utf16ToUtf8(userType)},
              {"module", kModule},
              {"factory", kFactory},
              {"values", json{{opcdasim::kConfigValue, config.string()}}}};
}

json ReadRegistry(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return json{{"classes", json::array()}};
  std::stringstream buffer;
  buffer << in.rdbuf();
  json doc = json::parse(buffer.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc["classes"].is_array()) {
    throw std::runtime_error(path.string() + ": not a class registry file");
  }
  return doc;
}

void WriteRegistry(const fs::path& path, const json& doc) {
  fs::create_directories(path.parent_path());
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << doc.dump(2) << "\n";
    out.flush();
    if (!out) throw std::runtime_error(temp.string() + ": cannot be written");
  }
  // The runtime ignores a registry file that others may write.
  ::chmod(temp.c_str(), 0644);
  fs::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CONFIG [REGISTRY]\n", argv[0]);
    return 2;
  }
  try {
    const fs::path configPath = fs::absolute(argv[1]).lexically_normal();
    opcdasim::SimConfig config = opcdasim::LoadSimConfig(configPath.string());
    fs::path registry = argc == 3 ? fs::path(argv[2]) : fs::path(com::DefaultClassRegistryPath());
    json doc = ReadRegistry(registry);

    json fresh = json::array();
    for (const opcdasim::SimServerDefinition& def : config.servers) {
      if (!def.host.empty()) continue;  // remote hosts exist only inside a simulator process
      fresh.push_back(
          ClassEntry(text::Utf16ToUtf8(def.clsid), def.progId, def.userType, def.inproc, def.local, configPath));
    }
    json list = ClassEntry(com::GuidToUtf8(CLSID_OpcServerList), kOpcServerListProgId, u"OPC Server List", false, true,
                           configPath);
    list.erase("categories");
    fresh.push_back(list);

    // Earlier entries of this simulator and entries for the same classes go.
    json kept = json::array();
    for (const json& entry : doc["classes"]) {
      bool ours = entry.value("module", "") == kModule;
      for (const json& f : fresh) ours = ours || entry.value("clsid", "") == f["clsid"];
      if (!ours) kept.push_back(entry);
    }
    for (json& f : fresh) kept.push_back(std::move(f));
    doc["classes"] = std::move(kept);
    WriteRegistry(registry, doc);
    std::printf("%s: %zu simulated classes registered\n", registry.c_str(), fresh.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
