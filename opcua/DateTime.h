#pragma once
// OPC UA DateTime: 100-nanosecond ticks since 1601-01-01 00:00 UTC.

#include <compare>
#include <cstdint>

namespace qiro::opcua {

struct DateTimeStruct {
  uint16_t nanoSec = 0;
  uint16_t microSec = 0;
  uint16_t milliSec = 0;
  uint16_t sec = 0;
  uint16_t min = 0;
  uint16_t hour = 0;
  uint16_t day = 0;    // 1..31
  uint16_t month = 0;  // 1..12
  int16_t year = 0;
};

struct DateTime {
  int64_t ticks = 0;

  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerMillisecond = 10'000;
  // Ticks between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kUnixEpoch = 11'644'473'600LL * kTicksPerSecond;

  static DateTime now();
  static DateTime fromUnixMilliseconds(int64_t ms) { return {ms * kTicksPerMillisecond + kUnixEpoch}; }
  int64_t toUnixMilliseconds() const;

  // Calendar fields of this time taken as UTC (proleptic Gregorian calendar).
  DateTimeStruct toStruct() const;
  static DateTime fromStruct(const DateTimeStruct& fields);

  bool operator==(const DateTime&) const = default;
  auto operator<=>(const DateTime&) const = default;
};

// Offset of local time from UTC now, in ticks (add it to a UTC time).
int64_t localTimeUtcOffset();

}  // namespace qiro::opcua
