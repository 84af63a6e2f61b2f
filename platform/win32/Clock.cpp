/*
 * Serves the tick count, the time of day and Sleep from one process-wide clock that is either real
 * or virtual. Readers take the clock mutex, look at the mode and return either the stored virtual
 * value or the host's time. Tests switch the mode and move the virtual tick and file time
 * together. Each such change is made first and announced to the queues afterwards under the state
 * mutex, so whatever the notification wakes finds the new time.
 */
#include "platform/win32/Clock.h"

#include <time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/win32/Internal.h"
#include "platform/win32/TestSupport.h"

namespace qiro::win32 {
namespace {

// `mutex` guards the mode and both virtual values, which are meaningful only while `isVirtual` is
// set.
struct ClockState {
  std::mutex mutex;
  bool isVirtual = false;
  ULONGLONG virtualTick = 0;
  ULONGLONG virtualFileTime = 0;
};
ClockState& State() {
  static ClockState* state = new ClockState;  // outlives every thread
  return *state;
}

ULONGLONG RealTick() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ULONGLONG RealFileTime() {
  using namespace std::chrono;
  // Nanoseconds divided by 100 give the 100-ns units of a FILETIME.
  auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kUnixEpochAsFileTime + ULONGLONG(since1970 / 100);
}

ULONGLONG NowFileTime() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return s.isVirtual ? s.virtualFileTime : RealFileTime();
}

// `ft` must not lie before 1970, or the unsigned subtraction wraps. The epoch constant is a whole
// number of seconds, so milliseconds can be taken from `ft` directly: 15000000 units past the
// epoch give second 1 and 500 ms.
void BrokenDown(ULONGLONG ft, bool local, SYSTEMTIME* st) {
  time_t secs = time_t((ft - kUnixEpochAsFileTime) / 10000000ull);
  struct tm tm {};
  if (local)
    localtime_r(&secs, &tm);
  else
    gmtime_r(&secs, &tm);
  st->wYear = WORD(tm.tm_year + 1900);
  st->wMonth = WORD(tm.tm_mon + 1);
  st->wDayOfWeek = WORD(tm.tm_wday);
  st->wDay = WORD(tm.tm_mday);
  st->wHour = WORD(tm.tm_hour);
  st->wMinute = WORD(tm.tm_min);
  st->wSecond = WORD(tm.tm_sec);
  st->wMilliseconds = WORD((ft / 10000ull) % 1000);
}

}  // namespace

namespace detail {
ULONGLONG ClockTick() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return s.isVirtual ? s.virtualTick : RealTick();
}
bool ClockIsVirtual() {
  ClockState& s = State();
  std::lock_guard lock(s.mutex);
  return s.isVirtual;
}
}  // namespace detail

ULONGLONG GetTickCount64() { return detail::ClockTick(); }
// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return DWORD(detail::ClockTick()); }

void GetSystemTimeAsFileTime(FILETIME* ft) { *ft = U64ToFileTime(NowFileTime()); }
void GetSystemTime(SYSTEMTIME* st) { BrokenDown(NowFileTime(), false, st); }
void GetLocalTime(SYSTEMTIME* st) { BrokenDown(NowFileTime(), true, st); }

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  ULONGLONG v = FileTimeToU64(*ft);
  // The range starts at 1970, as BrokenDown requires, and ends at the largest signed 64-bit value.
  if (v < kUnixEpochAsFileTime || v > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  BrokenDown(v, false, st);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  if (st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999 || st->wYear < 1970)
    return FALSE;
  struct tm tm {};
  tm.tm_year = st->wYear - 1900;
  tm.tm_mon = st->wMonth - 1;
  tm.tm_mday = st->wDay;
  tm.tm_hour = st->wHour;
  tm.tm_min = st->wMinute;
  tm.tm_sec = st->wSecond;
  // timegm reads the fields as UTC, so the TZ setting has no influence.
  time_t secs = timegm(&tm);
  *ft = U64ToFileTime(kUnixEpochAsFileTime + ULONGLONG(secs) * 10000000ull + ULONGLONG(st->wMilliseconds) * 10000ull);
  return TRUE;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi) {
  tzset();
  // `timezone` holds the standard offset in seconds west of UTC.
  *tzi = TIME_ZONE_INFORMATION{};
  // Seconds become minutes with the same sign: a zone three hours east of UTC has `timezone`
  // -10800 and so a Bias of -180.
  tzi->Bias = LONG(timezone / 60);
  if (daylight) tzi->DaylightBias = -60;
  time_t now = time_t((NowFileTime() - kUnixEpochAsFileTime) / 10000000ull);
  struct tm tm {};
  localtime_r(&now, &tm);
  // A zone without daylight rules reports UNKNOWN, not STANDARD.
  if (!daylight) return TIME_ZONE_ID_UNKNOWN;
  return tm.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void Sleep(DWORD ms) {
  // The query releases the clock mutex before Advance takes it again; the mutex is not recursive.
  if (detail::ClockIsVirtual()) {
    test::Advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace test {

void UseVirtualClock(FILETIME start) {
  ClockState& s = State();
  {
    // The inner scope drops the clock mutex before the state mutex is taken, so the two are never
    // held together here.
    std::lock_guard lock(s.mutex);
    s.isVirtual = true;
    s.virtualTick = 0;
    s.virtualFileTime = FileTimeToU64(start);
  }
  detail::Lock lock(detail::StateMutex());
  detail::NotifyAllQueues();
}

void UseVirtualClock(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME st;
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  UseVirtualClock(ft);
}

void UseRealClock() {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    s.isVirtual = false;
  }
  detail::Lock lock(detail::StateMutex());
  detail::NotifyAllQueues();
}

bool IsVirtualClock() { return detail::ClockIsVirtual(); }

void Advance(ULONGLONG ms) {
  ClockState& s = State();
  {
    std::lock_guard lock(s.mutex);
    // Does nothing on the real clock, not even a notification.
    if (!s.isVirtual) return;
    s.virtualTick += ms;
    // One millisecond is 10000 units of 100 ns.
    s.virtualFileTime += ms * 10000ull;
  }
  detail::Lock lock(detail::StateMutex());
  detail::NotifyAllQueues();
}

}  // namespace test
}  // namespace qiro::win32
