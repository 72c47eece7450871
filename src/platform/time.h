// Time on the machine: the host's clock, shown in the machine's time zone
// (profile [Machine] TimeZoneBias, in minutes, UTC = local + bias; no
// daylight saving). FILETIME counts 100 ns since 1 January 1601.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_types.h"

namespace platform {

void GetSystemTime(SYSTEMTIME* time);  // UTC
void GetLocalTime(SYSTEMTIME* time);   // the machine's local time
void GetSystemTimeAsFileTime(FILETIME* time);

// Local <-> UTC by the machine's bias. FALSE with ERROR_INVALID_PARAMETER when
// the result would fall before 1601.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// Calendar conversion (no time zone). FileTimeToSystemTime fails for times
// from 30828 on; SystemTimeToFileTime with ERROR_INVALID_PARAMETER for a field
// out of range (month 1-12, day within the month, hour < 24, ...). wDayOfWeek
// is computed on the way out and ignored on the way in.
BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, FILETIME* file_time);

// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Milliseconds since the host booted, wrapping at 2^32 like Windows.
DWORD GetTickCount();

struct TIME_ZONE_INFORMATION {
  LONG Bias = 0;  // minutes, UTC = local + Bias
  char StandardName[32] = {};
  SYSTEMTIME StandardDate;
  LONG StandardBias = 0;
  char DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  LONG DaylightBias = 0;
};
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
// Always TIME_ZONE_ID_UNKNOWN: the machine has no daylight saving.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// --- Helpers for the rest of src/platform (file times from host times). ---
std::uint64_t FileTimeToUInt64(const FILETIME& time);
FILETIME UInt64ToFileTime(std::uint64_t value);
// Host time (seconds and nanoseconds since 1970, UTC) <-> FILETIME (UTC).
FILETIME UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
void FileTimeToUnixTime(const FILETIME& time, std::int64_t* seconds, std::int64_t* nanoseconds);
// The machine's bias in minutes (UTC = local + bias).
LONG TimeZoneBiasMinutes();

}  // namespace platform
