/*
 * Measures the speed of a long job and shows it with the time left. StartProgress comes first, as
 * it sets the time and the sector count that ProgressRate measures from. The job then updates Done
 * and Bad itself and calls ShowProgressIfDue, which builds the text only when ProgressDue says so.
 */
#include "surface/progress_meter.h"

#include <cstdio>

#include "platform/clock/tick_clock.h"
#include "surface/surface_report.h"

// Bad and BadNoun are left as the caller set them. LastShown starts at the present, so the first
// display waits a full interval unless it is forced.
void StartProgress(ProgressMeter& meter, ProgressStyle style, uint64_t total, uint64_t done) {
  meter.Style = style;
  meter.Total = total;
  meter.Done = done;
  meter.DoneAtStart = done;
  meter.Started = ClockTicks();
  meter.LastShown = meter.Started;
  meter.Bar = ProgressLine();
}

uint64_t ProgressRate(const ProgressMeter& meter, uint64_t now) {
  const uint64_t micros = TicksToLongMicroseconds(now - meter.Started);
  return SectorsPerSecond(meter.Done - meter.DoneAtStart, micros);
}

std::string TimeLeftText(uint64_t left, uint64_t rate) {
  if (rate == 0) return "-:--:--";
  // Rounds up, so that unfinished work does not show as zero: 100 sectors at 30 a second give 129
  // / 30 = 4, shown as 0:00:04.
  const uint64_t seconds = (left + rate - 1) / rate;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string ProgressText(const ProgressMeter& meter, uint64_t now) {
  const uint64_t rate = ProgressRate(meter, now);
  // Stays 0 when Done passes Total, where the unsigned subtraction would wrap.
  const uint64_t left = meter.Total > meter.Done ? meter.Total - meter.Done : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%5.1f%%  %llu sectors/s  %llu %s  %s left",
                meter.Total == 0
                    ? 100.0
                    : 100.0 * static_cast<double>(meter.Done) / static_cast<double>(meter.Total),
                static_cast<unsigned long long>(rate), static_cast<unsigned long long>(meter.Bad),
                meter.BadNoun, TimeLeftText(left, rate).c_str());
  return text;
}

bool ProgressDue(ProgressStyle style, uint64_t& lastShown, uint64_t ticks, bool now) {
  // Comes before the test of now: a silent style stays silent even when forced.
  if (style == ProgressStyle::None) return false;
  const uint32_t every =
      style == ProgressStyle::Bar ? kProgressBarEveryMicros : kProgressLineEveryMicros;
  if (!now && TicksToMicroseconds(ticks - lastShown) < every) return false;
  // Moves only when progress is due, so calls in between do not put the next display off.
  lastShown = ticks;
  return true;
}

void ShowProgressIfDue(ProgressMeter& meter, bool now) {
  const uint64_t ticks = ClockTicks();
  if (!ProgressDue(meter.Style, meter.LastShown, ticks, now)) return;
  const std::string text = ProgressText(meter, ticks);
  if (meter.Style == ProgressStyle::Bar) {
    ShowProgressLine(meter.Bar, text);
    return;
  }
  // A whole line at a time, with the sectors done, for a log to keep.
  std::fprintf(stderr, "progress: %s (%llu of %llu sectors)\n", text.c_str(),
               static_cast<unsigned long long>(meter.Done),
               static_cast<unsigned long long>(meter.Total));
  std::fflush(stderr);
}

void ClearProgressBar(ProgressMeter& meter) { ClearProgressLine(meter.Bar); }
