#include "opcua/DateTime.h"

#include <time.h>

namespace qiro::opcua {
namespace {

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

DateTime DateTime::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpoch};
}

int64_t DateTime::toUnixMilliseconds() const { return floorDiv(ticks - kUnixEpoch, kTicksPerMillisecond); }

DateTimeStruct DateTime::toStruct() const {
    const int64_t sinceEpoch = ticks - kUnixEpoch;
    const int64_t secs = floorDiv(sinceEpoch, kTicksPerSecond);
    const int64_t frac = sinceEpoch - secs * kTicksPerSecond;  // 0 .. 9'999'999 ticks
    const int64_t days = floorDiv(secs, 86400);
    const int64_t secOfDay = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    DateTimeStruct s;
    s.nanoSec = static_cast<uint16_t>((frac % 10) * 100);
    s.microSec = static_cast<uint16_t>((frac / 10) % 1000);
    s.milliSec = static_cast<uint16_t>(frac / 10000);
    s.sec = static_cast<uint16_t>(secOfDay % 60);
    s.min = static_cast<uint16_t>((secOfDay / 60) % 60);
    s.hour = static_cast<uint16_t>(secOfDay / 3600);
    s.day = static_cast<uint16_t>(d);
    s.month = static_cast<uint16_t>(m);
    s.year = static_cast<int16_t>(y);
    return s;
}

DateTime DateTime::fromStruct(const DateTimeStruct& f) {
    const int64_t days = daysFromCivil(f.year, f.month, f.day);
    const int64_t secs = days * 86400 + f.hour * 3600 + f.min * 60 + f.sec;
    return {secs * kTicksPerSecond + f.milliSec * kTicksPerMillisecond + f.microSec * 10 + f.nanoSec / 100 +
            kUnixEpoch};
}

int64_t localTimeUtcOffset() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(local.tm_gmtoff) * DateTime::kTicksPerSecond;
}

}  // namespace qiro::opcua
