// A small OPC DA site for the tests of the whole path: a simulated server
// with a ramping flow and a fixed level, and the "_qv.opc" document that
// binds them to objects 1 (subscribed) and 2 (polled) of the layer that
// `qiro-layer demo` makes.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qiro::service::testing {

inline std::string DaSiteSimConfig(const std::string& progId, const std::string& clsid) {
  return R"({"spaces": {"plant": {"organisation": "hierarchical", "branches": [{"name": "Plant", "items": [
    {"name": "Flow", "type": "r8", "value": 1, "pattern": "ramp", "min": 0, "max": 1000, "step": 1, "periodMs": 200},
    {"name": "Level", "type": "i4", "value": 5}]}]}},
  "servers": [{"progId": ")" +
         progId + R"(", "clsid": ")" + clsid + R"(", "space": "plant", "contexts": ["local"]}]})";
}

inline std::string DaSiteTag(const char* name, int tagId, int subscriptionType, int sys) {
  return std::string("<OPCDATag>\r\nName: ") + name + "\r\nTagId: " + std::to_string(tagId) +
         "\r\nRefreshRate: 500\r\nSubscriptionType: " + std::to_string(subscriptionType) +
         "\r\nQiroID: " + std::to_string(sys) +
         "\r\nBaseID: 1\r\nQueryIndex: 0\r\nFieldName: Value\r\nFieldNameDT: Stamp\r\nFieldNameST: Status\r\n"
         "</OPCDATag>\r\n";
}

// `history`: also the history element, into the demo layer's database 2.
inline std::string DaSiteDocument(const std::string& progId, bool history) {
  std::string doc = "\xEF\xBB\xBF<QiroOPC>\r\n";
  if (history)
    doc +=
        "<OPCHistory>\r\nWriteHistory: 1\r\nBaseID: 2\r\nQueryName: HistoryQuery\r\nFieldQiroID: Sys\r\n"
        "FieldTagID: TagId\r\nFieldTagIndex: TagIdIndex\r\nFieldTagReal: TagReal\r\nFieldTagString: TagString\r\n"
        "FieldTagTimeStamp: TagTimeStamp\r\nFieldTagQuality: TagQuality\r\nFieldTagInfo: TagInfo\r\n"
        "</OPCHistory>\r\n";
  return doc + "<OPCDAServer>\r\n<ConnectionParams>\r\nProgID: " + progId + "\r\n</ConnectionParams>\r\n" +
         DaSiteTag("Plant.Flow", 1, 0, 1) + DaSiteTag("Plant.Level", 2, 1, 2) + "</OPCDAServer>\r\n</QiroOPC>\r\n";
}

// Runs a program of the test's own folder (a tool of the build); its exit
// status, with standard output and error in `output`.
inline int RunBuildTool(const std::string& name, const std::string& args, std::string& output) {
  const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
  output.clear();
  FILE* pipe = popen(("'" + program + "' " + args + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  return pclose(pipe);
}

}  // namespace qiro::service::testing
