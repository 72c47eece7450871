#include "platform/time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace {

using namespace platform;

TEST(Time, CalendarConversionBothWays) {
  struct Case {
    std::uint64_t ticks;
    SYSTEMTIME st;  // year, month, day of week, day, h, m, s, ms
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                      // a Monday
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},  // the Unix epoch, a Thursday
      {125911584000000000ull + 864000000000ull * 59 + 123 * 10000ull,
       {2000, 2, 2, 29, 0, 0, 0, 123}},                          // a leap day, a Tuesday
      {130000000000000000ull, {2012, 12, 5, 14, 23, 6, 40, 0}},  // a Friday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    SYSTEMTIME st;
    const FILETIME ft = UInt64ToFileTime(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(FileTimeToUInt64(back), c.ticks);
  }
  SYSTEMTIME bad[] = {{2001, 2, 0, 29, 0, 0, 0, 0},   // no leap day in 2001
                      {1600, 12, 0, 31, 0, 0, 0, 0},  // before 1601
                      {2001, 13, 0, 1, 0, 0, 0, 0},
                      {2001, 1, 0, 1, 24, 0, 0, 0}};
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Time, LocalTimeFollowsTheMachinesZone) {
  kovo_test::TempMachine machine;  // standard machines are one hour east of UTC
  FILETIME utc = UnixTimeToFileTime(86400), local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(FileTimeToUInt64(local) - FileTimeToUInt64(utc), 3600 * 10000000ull);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(CompareFileTime(&back, &utc), 0);
  EXPECT_EQ(CompareFileTime(&utc, &local), -1);
  // Too early to shift back into the FILETIME range.
  FILETIME zero = UInt64ToFileTime(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &back) && FileTimeToLocalFileTime(&zero, &back));

  CurrentMachine().SetSetting("Machine", "TimeZoneBias", "300");  // five hours west
  SYSTEMTIME now_local, now_utc;
  GetLocalTime(&now_local);
  GetSystemTime(&now_utc);
  int diff = (now_utc.wHour - now_local.wHour + 24) % 24;
  EXPECT_TRUE(diff == 5 || (diff == 6 && now_local.wMinute == 59)) << diff;

  // The host clock, in Windows' epoch.
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  std::int64_t seconds = 0;
  FileTimeToUnixTime(ft, &seconds, nullptr);
  EXPECT_LE(std::abs(seconds - static_cast<std::int64_t>(std::time(nullptr))), 2);
}

}  // namespace
