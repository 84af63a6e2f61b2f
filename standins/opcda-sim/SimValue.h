// Values of simulated items: a plain description of what an item holds
// (scalar or one-dimensional array of one VARIANT base type) and the change
// patterns that move it on each tick.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qiro::opcdasim {

// VARIANT base types the simulator serves (numbers as in the VT_ constants).
enum class SimType : uint16_t {
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Bstr = 8,
  Bool = 11,
  I1 = 16,
  UI1 = 17,
  UI2 = 18,
  UI4 = 19,
};
bool IsNumericType(SimType t);
// "i2", "int", "float", "double", "string", "bool", ... -> type; false for an unknown name.
bool SimTypeFromName(const std::string& name, SimType& out);

struct SimValue {
  SimType type = SimType::R8;
  bool isArray = false;
  std::vector<double> numbers;  // one element for a numeric scalar
  std::u16string text;          // Bstr scalars

  bool operator==(const SimValue&) const = default;
  // Brings every number into the range and precision of the type (wraps
  // nothing: out-of-range numbers saturate, integers truncate, bools are 0/1).
  void Normalise();
};

enum class ChangePattern { Fixed, Ramp, RandomWalk, BadQuality };
bool ChangePatternFromName(const std::string& name, ChangePattern& out);

struct PatternParams {
  ChangePattern pattern = ChangePattern::Fixed;
  double min = 0;
  double max = 100;
  double step = 1;
  uint32_t periodMs = 1000;  // how often the pattern moves the item
};

// Moves `value` one period along the pattern; `rng` drives the random walk.
// Returns true when the value changed.
bool ApplyPattern(const PatternParams& p, SimValue& value, std::mt19937& rng);

}  // namespace qiro::opcdasim
