// Durations measured in a tight loop, where even the monotonic clock's own
// cost would show: the processor's time-stamp counter where the kernel keeps
// its monotonic clock with that counter itself (invariant and synchronized),
// else the monotonic clock. Ticks convert to microseconds of the monotonic
// clock.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Chooses the counter and measures its rate against the monotonic clock
// (about a fifth of a millisecond, the first time only).
void StartTickClock();

// Test hook: ticks are the microseconds micros() returns, until it is
// given back with nullptr (the counter's rate as it was).
void SetTickClockForTesting(uint64_t (*micros)());

namespace tick_clock_detail {
extern bool useCounter;
extern uint64_t microsPerTickQ32;  // microseconds per tick, 32 fraction bits
extern uint64_t (*testingMicros)();
uint64_t MonotonicNanoseconds();
}  // namespace tick_clock_detail

inline uint64_t ClockTicks() {
  if (tick_clock_detail::testingMicros != nullptr) [[unlikely]]
    return tick_clock_detail::testingMicros();
#if defined(__x86_64__) || defined(__i386__)
  if (tick_clock_detail::useCounter) return __rdtsc();
#endif
  return tick_clock_detail::MonotonicNanoseconds();
}

// Microseconds of the ticks between two readings, at most 32 bits.
inline uint32_t TicksToMicroseconds(uint64_t ticks) {
  const unsigned __int128 micros =
      (static_cast<unsigned __int128>(ticks) * tick_clock_detail::microsPerTickQ32) >> 32;
  return micros > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(micros);
}

// The same without the 32-bit limit (about 71 minutes): the durations of
// whole jobs, which may take hours.
inline uint64_t TicksToLongMicroseconds(uint64_t ticks) {
  const unsigned __int128 micros =
      (static_cast<unsigned __int128>(ticks) * tick_clock_detail::microsPerTickQ32) >> 32;
  return micros > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(micros);
}
