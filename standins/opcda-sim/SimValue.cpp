/*
 * Turns configuration names into types and change patterns, and moves item values along those
 * patterns. Numbers of every type are held as doubles, so Normalise has to bring them back to what
 * the real type can hold. ApplyPattern does this after each move and only then decides whether the
 * value changed.
 */
#include "standins/opcda-sim/SimValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qiro::opcdasim {

namespace {

struct TypeName {
  const char* name;
  SimType type;
};
// Several names may lead to one type. The lookup compares exactly, so "int" is found and "INT" is
// not.
constexpr TypeName kTypeNames[] = {
    {"i1", SimType::I1},        {"ui1", SimType::UI1},   {"byte", SimType::UI1},    {"i2", SimType::I2},
    {"short", SimType::I2},     {"ui2", SimType::UI2},   {"i4", SimType::I4},       {"int", SimType::I4},
    {"ui4", SimType::UI4},      {"r4", SimType::R4},     {"float", SimType::R4},    {"r8", SimType::R8},
    {"double", SimType::R8},    {"bstr", SimType::Bstr}, {"string", SimType::Bstr}, {"bool", SimType::Bool},
    {"boolean", SimType::Bool},
};

// The integer limits are all exactly representable as doubles, so clamping to them loses nothing.
// R8 takes the default branch.
std::pair<double, double> RangeOf(SimType t) {
  switch (t) {
    case SimType::I1: return {-128, 127};
    case SimType::UI1: return {0, 255};
    case SimType::I2: return {-32768, 32767};
    case SimType::UI2: return {0, 65535};
    case SimType::I4: return {-2147483648.0, 2147483647.0};
    case SimType::UI4: return {0, 4294967295.0};
    case SimType::R4: return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    case SimType::Bool: return {0, 1};
    default: return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  }
}

bool IsIntegerType(SimType t) { return t != SimType::R4 && t != SimType::R8 && t != SimType::Bstr; }

}  // namespace

bool IsNumericType(SimType t) { return t != SimType::Bstr; }

bool SimTypeFromName(const std::string& name, SimType& out) {
  for (const auto& tn : kTypeNames) {
    if (name == tn.name) {
      out = tn.type;
      return true;
    }
  }
  return false;
}

void SimValue::Normalise() {
  if (!IsNumericType(type)) return;
  auto [lo, hi] = RangeOf(type);
  for (double& n : numbers) {
    // NaN has to go first: its comparisons are all false, so clamp would let it through to the
    // integer conversions.
    if (std::isnan(n)) n = 0;
    // Clamping comes before truncation. For I1, 300.7 becomes 127, while -5.9 is in range and is
    // then cut to -5. An infinity ends at the limit of the type.
    n = std::clamp(n, lo, hi);
    if (type == SimType::Bool)
      n = n != 0 ? 1 : 0;
    else if (IsIntegerType(type))
      n = std::trunc(n);
    else if (type == SimType::R4)
      n = static_cast<float>(n);
  }
}

bool ChangePatternFromName(const std::string& name, ChangePattern& out) {
  if (name == "fixed")
    out = ChangePattern::Fixed;
  else if (name == "ramp")
    out = ChangePattern::Ramp;
  else if (name == "random")
    out = ChangePattern::RandomWalk;
  else if (name == "bad")
    out = ChangePattern::BadQuality;
  else
    return false;
  return true;
}

bool ApplyPattern(const PatternParams& p, SimValue& value, std::mt19937& rng) {
  if (!IsNumericType(value.type)) return false;
  // Kept for the comparison at the end, which looks at the normalised value: an I4 of 5 moved by
  // 0.4 is truncated back to 5 and reported as unchanged.
  const SimValue before = value;
  switch (p.pattern) {
    case ChangePattern::Fixed:
    case ChangePattern::BadQuality: return false;
    case ChangePattern::Ramp:
      for (double& n : value.numbers) {
        n += p.step;
        // With min 0, max 100 and step 30 the values run 0, 30, 60, 90 and then 0 again, since 120
        // is above max. A value that lands exactly on max is kept for one period.
        if (n > p.max) n = p.min;  // saw tooth: wraps to the bottom
      }
      break;
    case ChangePattern::RandomWalk: {
      std::uniform_real_distribution<double> delta(-p.step, p.step);
      // Each array element gets its own random move. The distribution needs a step that is not
      // negative, and clamp needs min to be no greater than max.
      for (double& n : value.numbers) n = std::clamp(n + delta(rng), p.min, p.max);
      break;
    }
  }
  value.Normalise();
  return !(value == before);
}

}  // namespace qiro::opcdasim
