// Time: tick count, system and local time, the time zone, Sleep. All of them
// read one process-wide clock, real by default; tests switch to a virtual
// clock (TestSupport.h) that drives the timers and the time of day together.
#pragma once

#include "platform/win32/Types.h"

namespace qiro::win32 {

// Milliseconds since an arbitrary start; never goes back.
ULONGLONG GetTickCount64();
DWORD GetTickCount();
void GetSystemTimeAsFileTime(FILETIME* ft);
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes: UTC = local + Bias (standard time of the local zone)
  LONG StandardBias = 0;
  LONG DaylightBias = 0;
};
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
// The local zone comes from TZ / the system's zone data.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi);

// On a virtual clock Sleep moves the virtual time forward by `ms` and returns.
void Sleep(DWORD ms);

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;
inline ULONGLONG UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
  return kUnixEpochAsFileTime + ULONGLONG(seconds) * 10000000ull + ULONGLONG(nanoseconds) / 100;
}

// FILETIME <-> 64-bit count of 100-ns intervals.
inline ULONGLONG FileTimeToU64(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
inline FILETIME U64ToFileTime(ULONGLONG v) { return FILETIME{DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)}; }

}  // namespace qiro::win32
