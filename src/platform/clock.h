// Date, time and waits. Tests can set the clock and replace the sleep, so
// nothing they run depends on the real time.
#pragma once

#include <cstdint>

struct LocalDateTime {
  int Year, Month, Day, Hour, Minute, Second;
};

LocalDateTime CurrentDateTime();
void SleepMilliseconds(uint32_t milliseconds);

// Test hooks: a fixed clock (nullptr returns to the system clock) and a sleep
// replacement (nullptr returns to real sleeping).
void SetClockForTesting(const LocalDateTime* fixed);
void SetSleepForTesting(void (*sleep)(uint32_t milliseconds));
