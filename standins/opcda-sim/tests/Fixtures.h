// Configurations shared by the simulator's tests.
#pragma once

namespace qiro::opcdasim::testing {

// Root: leaves A and B; branch X (leaf x1; branch Y with leaf y1); branch W
// that cannot be entered; branch Z (empty). Plus a flat server and one on a
// remote host that only registers for the local-server context.
inline constexpr const char* kPlantConfig = R"({
  "hosts": [ {"name": "plant-b", "accounts": [{"domain": "PLANT", "user": "opc", "password": "s3cret"}]} ],
  "spaces": {
    "tree": {
      "organisation": "hierarchical",
      "items": [
        {"name": "A", "type": "r8", "value": 1.5, "pattern": "ramp", "min": 0, "max": 3, "step": 1, "periodMs": 1000,
         "properties": [{"id": 100, "description": "EU Units", "type": "bstr", "value": "m3/h"},
                        {"id": 101, "description": "Item Description", "type": "bstr", "value": "flow", "error": -1073479165}]},
        {"name": "B", "type": "i4", "value": [1, 2, 3], "rights": 3}
      ],
      "branches": [
        {"name": "X", "items": [{"name": "x1", "type": "bstr", "value": "hello"}],
         "branches": [{"name": "Y", "items": [{"name": "y1", "type": "bool", "value": true, "pattern": "bad"}]}]},
        {"name": "W", "enterable": false, "items": [{"name": "w1"}]},
        {"name": "Z"}
      ]
    },
    "list": {
      "organisation": "flat",
      "items": [
        {"name": "Flow", "type": "r4", "value": 2.5, "pattern": "random", "min": 0, "max": 10, "step": 0.5},
        {"name": "Level", "type": "i2", "value": 7,
         "properties": [{"id": 100, "description": "EU Units", "type": "bstr", "value": "m"},
                        {"id": 102, "description": "High EU", "error": -1073479165}]},
        {"name": "Pump.Run", "type": "bool", "value": false}
      ]
    }
  },
  "servers": [
    {"progId": "Qiro.SimDA.Tree.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A01}", "space": "tree"},
    {"progId": "Qiro.SimDA.Flat.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A02}", "space": "list",
     "contexts": ["local"]},
    {"progId": "Qiro.SimDA.Remote.1", "clsid": "{5B1F0C10-7A3E-4C55-9E21-3D8A6B4F0A03}", "space": "tree",
     "host": "plant-b", "contexts": ["local"]}
  ]
})";

}  // namespace qiro::opcdasim::testing
