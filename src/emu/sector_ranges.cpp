/*
 * Keeps sector numbers as merged ranges keyed by their first sector. Lookups find the first range
 * starting past a sector, so only the one before it can hold that sector; this relies on
 * InsertRange merging whatever overlaps.
 */
#include "emu/sector_ranges.h"

#include <iterator>

void SectorRanges::InsertRange(uint64_t first, uint64_t last) {
  // Merge with every range that overlaps or touches [first, last].
  auto next = ranges_.upper_bound(first);
  if (next != ranges_.begin()) {
    auto before = std::prev(next);
    // The second test joins ranges that merely touch: 10-19 and a new 20-25 become 10-25.
    if (before->second >= first || before->second + 1 == first) {
      first = before->first;
      if (before->second > last) last = before->second;
      next = ranges_.erase(before);
    }
  }
  // When last is UINT64_MAX, last + 1 wraps, but the first test already holds for each later
  // range.
  while (next != ranges_.end() && (next->first <= last || next->first == last + 1)) {
    if (next->second > last) last = next->second;
    next = ranges_.erase(next);
  }
  ranges_.emplace(first, last);
}

size_t SectorRanges::count(uint64_t lba) const {
  auto next = ranges_.upper_bound(lba);
  if (next == ranges_.begin()) return 0;
  return std::prev(next)->second >= lba ? 1 : 0;
}

uint64_t SectorRanges::FirstFrom(uint64_t lba) const {
  auto next = ranges_.upper_bound(lba);
  if (next != ranges_.begin() && std::prev(next)->second >= lba) return lba;
  return next == ranges_.end() ? UINT64_MAX : next->first;
}

void SectorRanges::erase(uint64_t lba) {
  auto next = ranges_.upper_bound(lba);
  if (next == ranges_.begin()) return;
  auto range = std::prev(next);
  const uint64_t first = range->first, last = range->second;
  if (last < lba) return;
  // Taking 15 out of 10-20 leaves 10-14 and 16-20; at either end one piece is left out.
  ranges_.erase(range);
  if (first < lba) ranges_.emplace(first, lba - 1);
  if (lba < last) ranges_.emplace(lba + 1, last);
}

std::vector<std::pair<uint64_t, uint64_t>> SectorRanges::Ranges() const {
  return {ranges_.begin(), ranges_.end()};
}
