#include "platform/clock/tick_clock.h"

#include <time.h>

#include <fstream>
#include <string>

namespace tick_clock_detail {
// The processor's counter, measured once per process.
bool useCounter = false;
// Nanoseconds until the counter is measured: 1/1000 microsecond per tick.
uint64_t microsPerTickQ32 = (uint64_t{1} << 32) / 1000;
uint64_t (*testingMicros)() = nullptr;

uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace tick_clock_detail

#if defined(__x86_64__) || defined(__i386__)
namespace {
constexpr uint64_t kMeasureNanoseconds = 200000;

// A counter reading and the monotonic time at the same moment: taken again
// when something (the scheduler) came between the two clock readings.
void ReadBoth(uint64_t& ticks, uint64_t& ns) {
  for (int tries = 0;; ++tries) {
    const uint64_t before = tick_clock_detail::MonotonicNanoseconds();
    ticks = __rdtsc();
    const uint64_t after = tick_clock_detail::MonotonicNanoseconds();
    ns = before + (after - before) / 2;
    // A gap under 2000 ns is close enough; the 101st reading is taken whatever its gap, so the
    // loop ends.
    if (after - before < 2000 || tries == 100) return;
  }
}

bool KernelKeepsTimeWithTheCounter() {
  std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
  std::string name;
  return source >> name && name == "tsc";
}
}  // namespace
#endif

void StartTickClock() {
  using namespace tick_clock_detail;
  static bool started = false;
  // A test's clock needs no measuring; the counter is measured once it is
  // given back.
  if (started || testingMicros != nullptr) return;
  started = true;
#if defined(__x86_64__) || defined(__i386__)
  if (!KernelKeepsTimeWithTheCounter()) return;
  uint64_t startTicks = 0, startNs = 0, endTicks = 0, endNs = 0;
  ReadBoth(startTicks, startNs);
  while (MonotonicNanoseconds() - startNs < kMeasureNanoseconds) {
  }
  ReadBoth(endTicks, endNs);
  const uint64_t ticks = endTicks - startTicks, ns = endNs - startNs;
  if (ticks == 0 || endTicks < startTicks) return;
  microsPerTickQ32 = static_cast<uint64_t>((static_cast<unsigned __int128>(ns) << 32) /
                                           (static_cast<unsigned __int128>(ticks) * 1000));
  useCounter = true;
#endif
}

void SetTickClockForTesting(uint64_t (*micros)()) {
  using namespace tick_clock_detail;
  static uint64_t kept = 0;
  if (micros != nullptr && testingMicros == nullptr) {
    kept = microsPerTickQ32;
    microsPerTickQ32 = uint64_t{1} << 32;
  } else if (micros == nullptr && testingMicros != nullptr) {
    microsPerTickQ32 = kept;
  }
  testingMicros = micros;
}
