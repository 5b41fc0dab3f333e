#include "platform/clock/clock.h"

#include <ctime>
#include <optional>
#include <thread>

#include "platform/terminal/console.h"

namespace {
// The process's clock and sleep as a test replaces them (SetClockForTesting,
// SetSleepForTesting); nullptr and empty: the system's.
std::optional<LocalDateTime> fixed_clock;
void (*sleep_replacement)(uint32_t) = nullptr;
}  // namespace

LocalDateTime CurrentDateTime() {
  if (fixed_clock) return *fixed_clock;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  const size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, size);
}

void SleepMilliseconds(uint32_t milliseconds) {
  // Whatever was written before a pause is on the screen during it.
  ConsoleFlush();
  if (sleep_replacement != nullptr) {
    sleep_replacement(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetClockForTesting(const LocalDateTime* fixed) {
  if (fixed != nullptr) {
    // The value is copied, so the caller's object need not outlive this call.
    fixed_clock = *fixed;
  } else {
    fixed_clock.reset();
  }
}

void SetSleepForTesting(void (*sleep)(uint32_t)) { sleep_replacement = sleep; }
