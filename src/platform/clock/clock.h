// Date, time and waits. Tests can set the clock and replace the sleep, so
// nothing they run depends on the real time.
#pragma once

#include <cstdint>
#include <string>

struct LocalDateTime {
  int Year, Month, Day, Hour, Minute, Second;
};

LocalDateTime CurrentDateTime();
// The wall-clock time now in UTC, as ISO 8601 text: "2026-12-22T09:30:00Z".
std::string UtcTimestamp();
void SleepMilliseconds(uint32_t milliseconds);

// Test hooks: a fixed clock (nullptr returns to the system clock) and a sleep
// replacement (nullptr returns to real sleeping).
void SetClockForTesting(const LocalDateTime* fixed);
void SetSleepForTesting(void (*sleep)(uint32_t milliseconds));
