// The progress of a long job on the command line (the surface test, a
// backup or restore) on standard error: a bar redrawn in place on a
// terminal, a line every few seconds elsewhere (a log, a station's tee), or
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/progress_line.h"

enum class ProgressStyle : uint8_t { Bar, Lines, None };

constexpr uint32_t kProgressBarEveryMicros = 250000;
constexpr uint32_t kProgressLineEveryMicros = 5000000;

struct ProgressMeter {
  ProgressStyle Style = ProgressStyle::None;
  const char* BadNoun = "defective";  // what Bad counts
  uint64_t Total = 0;                 // the sectors of the job
  uint64_t Done = 0;                  // of them, those done
  uint64_t Bad = 0;
  uint64_t DoneAtStart = 0;  // done before this run (a resumed test)
  uint64_t Started = 0;      // clock ticks
  uint64_t LastShown = 0;
  ProgressLine Bar;  // the bar on the terminal
};

// Starts the meter's clock; done sectors were done before (they do not
// count into the rate).
void StartProgress(ProgressMeter& meter, ProgressStyle style, uint64_t total, uint64_t done);
// Sectors a second since the start, 0 before a measurable time.
uint64_t ProgressRate(const ProgressMeter& meter, uint64_t now);
// "12.5%  4567 sectors/s  0 defective  0:01:23 left".
std::string ProgressText(const ProgressMeter& meter, uint64_t now);
// "H:MM:SS" of the seconds the sectors left take at rate, "-:--:--" without
// a rate.
std::string TimeLeftText(uint64_t left, uint64_t rate);
// Whether progress in this style is due at ticks (every quarter second for
// a bar, every few seconds for lines, always with now set); when it is,
// lastShown takes ticks.
bool ProgressDue(ProgressStyle style, uint64_t& lastShown, uint64_t ticks, bool now);
// Shows the progress when its time has come (every quarter second for a
// bar, every few seconds for lines), or at once with now set.
void ShowProgressIfDue(ProgressMeter& meter, bool now = false);
// Takes the bar off the terminal's line before other output is written.
void ClearProgressBar(ProgressMeter& meter);
