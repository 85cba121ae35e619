// The date_* built-ins: calendar dates as days since 30 December 1899 (the
// time of day as the fraction), taken apart and built back in local time or
// in UTC. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

void Register_DateFunctions();

// Seconds from the start of year to the given moment (month 1-12, day
// 1-31); 0 for a year below 0.
int64_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// The current time broken down in the date mode (local or UTC); false when
// the platform cannot break it down.
bool Date_Now(struct tm* out);

// Local mode (true, the start value) or UTC.
bool Date_IsLocal();
void Date_SetLocal(bool local);

// The wall clock in seconds since 1970; tests install a fixed one. Null
// restores the system clock.
using DateClockFn = int64_t (*)();
void Date_SetClock(DateClockFn clock);
