/*
 * Turns the host's clock into counts of 100 ns since 1601 and converts those counts to and from
 * local time, calendar fields and Unix seconds. The conversions join a FILETIME into one 64-bit
 * number, work on that and split it again. The calendar side goes by whole days: two inverse
 * functions number days from 1970, and a fixed offset moves them to 1601. Local time is the UTC
 * count shifted by the profile's bias, which is looked up for each shift. No state is kept between
 * calls.
 */
#include "platform/time.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/last_error.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = 134'774;
// 30828-01-01 is where FileTimeToSystemTime stops, as on Windows.
constexpr int kLastYear = 30827;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year. For 1970-01-01 y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0, 31,
  // 61, 92 and so on. Adding -3 to the unsigned m wraps round to the right value, since m is above
  // 2 there.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same years from March; the last lines move January and
// February back into the following civil year.
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives the year. Day
  // 0 has doe 135080: (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; SystemTimeToFileTime tests the month before it
// asks.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::uint64_t NowTicks() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return FileTimeToUInt64(UnixTimeToFileTime(ns / 1'000'000'000, ns % 1'000'000'000));
}

// Shifts by `minutes`; false when the result would leave the FILETIME range.
bool Shift(const FILETIME* in, FILETIME* out, std::int64_t minutes) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::int64_t ticks = static_cast<std::int64_t>(FileTimeToUInt64(*in));
  std::int64_t delta = minutes * 60 * static_cast<std::int64_t>(kTicksPerSecond);
  // A count with its top bit set is negative here and is refused. A shift back may not be longer
  // than the time itself: one hour after the start of 1601, shifted by -300 minutes, fails instead
  // of wrapping to a huge unsigned count.
  if (ticks < 0 || (delta < 0 && ticks < -delta)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *out = UInt64ToFileTime(static_cast<std::uint64_t>(ticks + delta));
  return true;
}

}  // namespace

std::uint64_t FileTimeToUInt64(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME UInt64ToFileTime(std::uint64_t value) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(value);
  t.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return t;
}

FILETIME UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
  std::int64_t ticks =
      (seconds + kDays1601To1970 * 86'400) * static_cast<std::int64_t>(kTicksPerSecond) +
      nanoseconds / 100;
  // Host times before 1601 become 0, the earliest FILETIME, because a negative count would turn
  // into a date far in the future.
  return UInt64ToFileTime(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

void FileTimeToUnixTime(const FILETIME& time, std::int64_t* seconds, std::int64_t* nanoseconds) {
  std::int64_t ticks = static_cast<std::int64_t>(FileTimeToUInt64(time));
  std::int64_t offset = kDays1601To1970 * 86'400 * static_cast<std::int64_t>(kTicksPerSecond);
  std::int64_t rel = ticks - offset;
  std::int64_t s = rel / static_cast<std::int64_t>(kTicksPerSecond);
  std::int64_t rem = rel % static_cast<std::int64_t>(kTicksPerSecond);
  // Division rounds toward zero, so times before 1970 need a correction to keep the nanoseconds
  // positive. One tick before 1970 gives s = 0 and rem = -1, which becomes -1 second and 999999900
  // ns.
  if (rem < 0) {
    rem += kTicksPerSecond;
    --s;
  }
  if (seconds) *seconds = s;
  if (nanoseconds) *nanoseconds = rem * 100;
}

LONG TimeZoneBiasMinutes() {
  std::string bias = CurrentMachine().Setting("Machine", "TimeZoneBias", "0");
  // Text that does not start with a number gives 0, which makes local time equal to UTC.
  return static_cast<LONG>(std::strtol(bias.c_str(), nullptr, 10));
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (time) *time = UInt64ToFileTime(NowTicks());
}

void GetSystemTime(SYSTEMTIME* time) {
  FILETIME now = UInt64ToFileTime(NowTicks());
  if (time) FileTimeToSystemTime(&now, time);
}

// `time` keeps its old contents when the shift or the calendar conversion fails; no error is
// returned to the caller.
void GetLocalTime(SYSTEMTIME* time) {
  FILETIME now = UInt64ToFileTime(NowTicks()), local;
  if (time && FileTimeToLocalFileTime(&now, &local)) FileTimeToSystemTime(&local, time);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  // UTC = local + bias, so the bias is subtracted here: with 300, 12:00 UTC becomes 07:00 local.
  // It is widened before the sign is changed.
  return Shift(utc, local, -static_cast<std::int64_t>(TimeZoneBiasMinutes())) ? 1 : 0;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  return Shift(local, utc, TimeZoneBiasMinutes()) ? 1 : 0;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
  if (!file_time || !system_time) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::uint64_t ticks = FileTimeToUInt64(*file_time);
  std::int64_t days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  std::uint64_t in_day = ticks % kTicksPerDay;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, &y, &m, &d);
  // Tested before the first field is written, so a failing call leaves the caller's record as it
  // was.
  if (y > kLastYear) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  system_time->wYear = static_cast<WORD>(y);
  system_time->wMonth = static_cast<WORD>(m);
  system_time->wDay = static_cast<WORD>(d);
  system_time->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  system_time->wHour = static_cast<WORD>(in_day / (kTicksPerSecond * 3600));
  system_time->wMinute = static_cast<WORD>(in_day / (kTicksPerSecond * 60) % 60);
  system_time->wSecond = static_cast<WORD>(in_day / kTicksPerSecond % 60);
  system_time->wMilliseconds = static_cast<WORD>(in_day / 10'000 % 1000);
  return 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* file_time) {
  // The order matters: the month is known to be in range before DaysInMonth uses it as an index.
  if (!st || !file_time || st->wYear < 1601 || st->wYear > kLastYear || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
  std::uint64_t ticks = static_cast<std::uint64_t>(days) * kTicksPerDay +
                        ((st->wHour * 60ull + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                        st->wMilliseconds * 10'000ull;
  *file_time = UInt64ToFileTime(ticks);
  return 1;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = FileTimeToUInt64(*a), y = FileTimeToUInt64(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

DWORD GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The narrowing to DWORD makes the wrap, after about 49.7 days. The monotonic clock is used so
  // that setting the host's date does not move the count.
  return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  *info = TIME_ZONE_INFORMATION();
  info->Bias = TimeZoneBiasMinutes();
  std::string name = CurrentMachine().Setting("Machine", "TimeZone", "Machine Standard Time");
  // The record was cleared above and one byte less than the field is copied, so a name longer than
  // 31 characters is cut but still ends in NUL.
  std::strncpy(info->StandardName, name.c_str(), sizeof info->StandardName - 1);
  std::strncpy(info->DaylightName, name.c_str(), sizeof info->DaylightName - 1);
  return TIME_ZONE_ID_UNKNOWN;
}

}  // namespace platform
