// The cylinders, heads and sectors per track a drive reports for its LBA
// capacity when nothing else sets them: 63 sectors a track, the fewest heads
// up to 16 that keep the cylinders within 1,024 for a small drive, 16 heads
// above that, and at most 16,383 cylinders.
#pragma once

#include <algorithm>
#include <cstdint>

struct ChsTranslation {
  uint32_t Cylinders = 0, Heads = 0, Sectors = 0;
  uint64_t Total() const { return uint64_t{Cylinders} * Heads * Sectors; }
};

inline ChsTranslation DefaultTranslation(uint64_t capacity) {
  constexpr uint64_t kTrack = 63, kMostHeads = 16, kSmallCylinders = 1024, kMostCylinders = 16383;
  ChsTranslation chs;
  if (capacity == 0) return chs;
  if (capacity < kTrack) return {1, 1, static_cast<uint32_t>(capacity)};
  uint64_t heads = 1;
  while (heads < kMostHeads && capacity / (heads * kTrack) > kSmallCylinders) ++heads;
  chs.Sectors = static_cast<uint32_t>(kTrack);
  chs.Heads = static_cast<uint32_t>(heads);
  chs.Cylinders = static_cast<uint32_t>(std::min(capacity / (heads * kTrack), kMostCylinders));
  return chs;
}
