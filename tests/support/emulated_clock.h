// A clock the test moves by hand: the tick clock the walk times its
// commands with reads it, and the emulated drive's waits (slow sectors) move
// it instead of sleeping, so every time measured is the one the test set up
// and nothing depends on the machine's load.
#pragma once

#include <cstdint>

#include "emu/fault_plan.h"
#include "platform/clock/tick_clock.h"

class EmulatedClock {
 public:
  EmulatedClock() {
    now_ = 0;
    SetTickClockForTesting(Now);
    SetEmulatedSleepForTesting(Sleep);
  }
  ~EmulatedClock() {
    SetEmulatedSleepForTesting(nullptr);
    SetTickClockForTesting(nullptr);
  }
  EmulatedClock(const EmulatedClock&) = delete;
  EmulatedClock& operator=(const EmulatedClock&) = delete;

  static void AdvanceMicros(uint64_t micros) { now_ += micros; }

 private:
  static uint64_t Now() { return now_; }
  static void Sleep(uint32_t milliseconds) { now_ += uint64_t{milliseconds} * 1000; }
  static inline uint64_t now_ = 0;  // microseconds
};
