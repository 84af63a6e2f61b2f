// Fault injection and the call log of the simulated servers. Methods are
// named "Interface::Method" ("IOPCServer::AddGroup"); a rule may also name
// just the method ("AddGroup").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiro::opcdasim {

struct Fault {
  std::string method = {};
  int32_t hr = 0;               // answer; a success code other than S_OK makes a partial answer
  int32_t itemError = 0;        // per-item error of a partial AddItems / Read answer (0: E_FAIL)
  bool nullOutputs = false;     // answer `hr` but leave the out values null
  int skip = 0;                 // let this many matching calls pass first
  int times = -1;               // then answer this many calls (-1: every call)
  std::u16string subject = {};  // only calls on this item id / group / browse name; "" = any
};

class FaultTable {
 public:
  void Add(Fault fault) { rules_.push_back(Rule{std::move(fault)}); }
  void Clear() { rules_.clear(); }
  // The rule that answers this call, if any; counts the call against it.
  std::optional<Fault> Check(std::string_view method, std::u16string_view subject);

 private:
  struct Rule {
    Fault fault;
    int seen = 0;
  };
  std::vector<Rule> rules_;
};

// One call a client made, with its arguments in text form (UTF-8).
struct CallRecord {
  std::string method;
  std::map<std::string, std::string> args;
  std::string blanket;  // proxy security recorded for the called interface; "" = none set

  std::string Arg(const std::string& key) const {
    auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
  }
};

bool MethodMatches(std::string_view rule, std::string_view method);

}  // namespace qiro::opcdasim
