// Local date and time as the service reads it (GetLocalTime and the Bias of
// GetTimeZoneInformation). Both follow the platform's clock, which tests
// switch to virtual time.
#pragma once

#include <cstdint>
#include <string>

namespace qiro::service {

struct LocalTime {
  int32_t year = 0, month = 0, day = 0;
  int32_t hour = 0, minute = 0, second = 0;
};

LocalTime ReadLocalTime();
// Minutes to add to local standard time to get UTC (west of Greenwich is
// positive); daylight saving is not taken into account.
int32_t ReadTimeZoneBias();

// "GMT%s%02ld" of bias / -60 truncated toward zero, "+" only above 0:
// GMT+03, GMT00, GMT-5.
std::u16string TimeZoneText(int32_t bias);

}  // namespace qiro::service
