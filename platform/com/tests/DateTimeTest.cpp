/*
 * Checks conversions between the forms of time the runtime handles: DATE (days since 1899-12-30 as
 * a double), FILETIME (100 ns ticks since 1601), calendar parts and text. Conversions that can
 * fail return an empty result, which the tests check, or dereference directly where a value must
 * exist. The local time test changes the process's TZ variable and restores it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/com/Com.h"

namespace {

using namespace qiro::com;

FILETIME Ft(uint64_t ticks) { return qiro::win32::U64ToFileTime(ticks); }

TEST(DateTimeTest, KnownPoints) {
  // 1899-12-30 is DATE 0; 1601-01-01 is FILETIME 0; 1970-01-01 is both 25569 and 116444736000000000.
  auto epoch = FileTimeFromDate(25569.0);
  ASSERT_TRUE(epoch);
  EXPECT_EQ(qiro::win32::FileTimeToU64(*epoch), 116444736000000000ull);
  EXPECT_EQ(*DateFromFileTime(Ft(0)), -109205.0);
  EXPECT_EQ(*PartsFromDate(0.0), (DateParts{1899, 12, 30, 0, 0, 0, 0}));
  EXPECT_EQ(PartsFromDate(0.0)->dayOfWeek, 6);  // Saturday
  // In a negative DATE the fraction still counts forward from midnight: -1.25 is day -1,
  // 1899-12-29, plus 0.25 of a day, so 06:00.
  EXPECT_EQ(*PartsFromDate(-1.25), (DateParts{1899, 12, 29, 6, 0, 0, 0}));
  EXPECT_EQ(*DateFromParts({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  EXPECT_EQ(*PartsFromDate(kMinDate), (DateParts{100, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTimeTest, RoundTripsAtMillisecondResolution) {
  const uint64_t ticks[] = {
      0,                       // 1601-01-01
      116444736000000000ull,   // 1970-01-01
      133000000000000000ull,   // 2022
      133000000001230000ull,   // with milliseconds
      2650467743999990000ull,  // 9999-12-31 23:59:59.999
  };
  for (uint64_t t : ticks) {
    SCOPED_TRACE(t);
    auto d = DateFromFileTime(Ft(t));
    ASSERT_TRUE(d);
    // Near day 45000 a double steps by about 0.6 microseconds, coarser than a 100 ns tick, so the
    // way back can be exact only if the result is rounded to the millisecond.
    auto back = FileTimeFromDate(*d);
    ASSERT_TRUE(back);
    EXPECT_EQ(qiro::win32::FileTimeToU64(*back), t);
    auto parts = PartsFromFileTime(Ft(t));
    ASSERT_TRUE(parts);
    EXPECT_EQ(qiro::win32::FileTimeToU64(*FileTimeFromParts(*parts)), t);
  }
  // Every millisecond of one second in 2024 survives DATE -> FILETIME -> DATE -> FILETIME.
  for (int ms = 0; ms < 1000; ++ms) {
    FILETIME ft = *FileTimeFromParts({2024, 2, 29, 23, 59, 59, ms});
    EXPECT_EQ(qiro::win32::FileTimeToU64(*FileTimeFromDate(*DateFromFileTime(ft))), qiro::win32::FileTimeToU64(ft));
  }
}

TEST(DateTimeTest, OutOfRangeFails) {
  // FILETIME 0 is day -109205, so this is one day too early.
  EXPECT_FALSE(FileTimeFromDate(-109206.0));  // before 1601
  EXPECT_FALSE(FileTimeFromDate(kMaxDate));
  EXPECT_FALSE(PartsFromDate(std::nan("")));
  EXPECT_FALSE(DateFromFileTime(Ft(UINT64_MAX)));  // year 58000
  EXPECT_FALSE(DateFromParts({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(DateFromParts({2023, 1, 1, 24, 0, 0, 0}));
}

TEST(DateTimeTest, TextRoundsToTheSecond) {
  DATE d = *DateFromParts({2023, 12, 31, 23, 59, 59, 600});
  // 59.6 seconds round up, and the carry runs through minute, hour, day and month into the year.
  EXPECT_EQ(DateToText(d), u"01.01.2024 00:00:00");
  EXPECT_EQ(*DateFromText(u"1.2.2023"), *DateFromParts({2023, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(*DateFromText(u"01.02.2023 7:05"), *DateFromParts({2023, 2, 1, 7, 5, 0, 0}));
  EXPECT_FALSE(DateFromText(u"2023-02-01"));
  EXPECT_FALSE(DateFromText(u"01.02.2023 07:05:00 extra"));
  BSTR s = nullptr;
  ASSERT_EQ(VarBstrFromDate(45000.5, LOCALE_USER_DEFAULT, 0, &s), S_OK);
  EXPECT_EQ(BstrView(s), u"15.03.2023 12:00:00");
  SysFreeString(s);
}

class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from an empty one, so the destructor can restore either.
  bool had_ = false;
};

TEST(DateTimeTest, LocalAndUtc) {
  // POSIX offsets count west of UTC, so CET-1 is UTC+1, and summer time adds an hour: 12:00 UTC
  // becomes 13:00 in January and 14:00 in July.
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  FILETIME winter = *FileTimeFromParts({2024, 1, 15, 12, 0, 0, 250});
  FILETIME summer = *FileTimeFromParts({2024, 7, 15, 12, 0, 0, 0});
  EXPECT_EQ(*PartsFromFileTime(UtcToLocalFileTime(winter)), (DateParts{2024, 1, 15, 13, 0, 0, 250}));
  EXPECT_EQ(*PartsFromFileTime(UtcToLocalFileTime(summer)), (DateParts{2024, 7, 15, 14, 0, 0, 0}));
  EXPECT_EQ(qiro::win32::FileTimeToU64(LocalToUtcFileTime(UtcToLocalFileTime(winter))),
            qiro::win32::FileTimeToU64(winter));
  EXPECT_EQ(qiro::win32::FileTimeToU64(LocalToUtcFileTime(UtcToLocalFileTime(summer))),
            qiro::win32::FileTimeToU64(summer));
}

}  // namespace
