/*
 * Picks the injected answer for a call from the first rule that matches and is in its active
 * range.
 */
#include "standins/opcda-sim/Faults.h"

namespace qiro::opcdasim {

bool MethodMatches(std::string_view rule, std::string_view method) {
  if (rule == method) return true;
  size_t colon = method.rfind("::");
  return colon != std::string_view::npos && rule == method.substr(colon + 2);
}

std::optional<Fault> FaultTable::Check(std::string_view method, std::u16string_view subject) {
  for (Rule& rule : rules_) {
    if (!MethodMatches(rule.fault.method, method)) continue;
    if (!rule.fault.subject.empty() && rule.fault.subject != subject) continue;
    // Calls let through count too: with skip 2 and times 1, indexes 0 and 1 pass, 2 is answered,
    // and later ones fall to the next rules.
    int index = rule.seen++;
    if (index < rule.fault.skip) continue;
    if (rule.fault.times >= 0 && index >= rule.fault.skip + rule.fault.times) continue;
    return rule.fault;
  }
  return std::nullopt;
}

}  // namespace qiro::opcdasim
