/*
 * Turns the platform's local time and zone bias into plain values and text.
 */
#include "service/log/LocalClock.h"

#include "platform/win32/Clock.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

LocalTime ReadLocalTime() {
  win32::SYSTEMTIME st;
  win32::GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

int32_t ReadTimeZoneBias() {
  win32::TIME_ZONE_INFORMATION tzi;
  win32::GetTimeZoneInformation(&tzi);
  return tzi.Bias;
}

std::u16string TimeZoneText(int32_t bias) {
  // A bias of -330 gives 5 and the text GMT+05; the half hour is dropped.
  int32_t hours = bias / -60;
  return Format(u"GMT%s%02ld", hours > 0 ? u"+" : u"", hours);
}

}  // namespace qiro::service
