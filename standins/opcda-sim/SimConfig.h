// The simulator's configuration file (JSON): simulated hosts with their
// accounts, address spaces, and the servers (ProgID, class id, where they
// are registered, which address space they serve).
//
//   { "hosts":   [ {"name": "plant-a", "accounts": [{"domain": "D", "user": "u", "password": "p"}],
//                  "acceptsCallerIdentity": false} ],
//     "spaces":  { "plant": { "organisation": "hierarchical" | "flat", "separator": ".",
//                             "items": [ITEM...], "branches": [BRANCH...] } },
//     "servers": [ {"progId": "Qiro.SimDA.1", "clsid": "{...}", "contexts": ["inproc", "local"],
//                   "host": "", "space": "plant", "vendor": "...", "state": 1, "browse": true} ] }
//   BRANCH = {"name": "X", "enterable": true, "items": [...], "branches": [...]}
//   ITEM   = {"name": "A", "id": "optional full id", "type": "r8", "value": 1 | [1, 2] | "text",
//             "pattern": "fixed" | "ramp" | "random" | "bad", "min": 0, "max": 100, "step": 1,
//             "periodMs": 1000, "quality": 192, "rights": 3,
//             "properties": [{"id": 100, "description": "EU Units", "type": "bstr", "value": "m",
//                             "error": 0}]}
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "standins/opcda-sim/AddressSpace.h"

namespace qiro::opcdasim {

// The class registry value (platform/com, "values" of a class in the
// registry file) that names the configuration a registered server loads.
inline constexpr const char* kConfigValue = "config";

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ItemSpec {
  std::u16string name;
  SimItem item;  // itemId empty: derived from the path
};

struct BranchSpec {
  std::u16string name;
  bool enterable = true;
  std::vector<ItemSpec> items;
  std::vector<BranchSpec> branches;
};

struct SpaceSpec {
  Organisation organisation = Organisation::Hierarchical;
  std::u16string separator = u".";
  BranchSpec root;

  std::unique_ptr<AddressSpace> Build() const;
};

struct SimAccount {
  std::u16string domain;
  std::u16string user;
  std::u16string password;
};

struct SimHostDefinition {
  std::u16string name;
  std::vector<SimAccount> accounts;
  bool acceptsCallerIdentity = false;  // also a request without an explicit account
};

struct SimServerDefinition {
  std::u16string progId;
  std::u16string clsid;     // braced text form
  std::u16string userType;  // description the server list hands out
  bool inproc = true;       // registered for CLSCTX_INPROC_SERVER
  bool local = true;        // registered for CLSCTX_LOCAL_SERVER
  std::u16string host;      // "" = this machine; else a simulated remote host
  std::u16string vendor;
  uint32_t state = 1;  // OPC_STATUS_RUNNING
  bool browse = true;  // offers IOPCBrowseServerAddressSpace (optional in OPC DA 2.0)
  std::shared_ptr<const SpaceSpec> space;
};

struct SimConfig {
  std::vector<SimHostDefinition> hosts;
  std::vector<SimServerDefinition> servers;
};

// Throws ConfigError with the place of the fault.
SimConfig ParseSimConfig(std::string_view json);
SimConfig LoadSimConfig(const std::string& path);

}  // namespace qiro::opcdasim
