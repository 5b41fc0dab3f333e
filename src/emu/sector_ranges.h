// A set of sector numbers kept as ranges FIRST-LAST, so that a fault covering
// millions of sectors costs one entry. The member names follow std::set, so
// code that asks about single sectors reads the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class SectorRanges {
 public:
  void InsertRange(uint64_t first, uint64_t last);
  void insert(uint64_t lba) { InsertRange(lba, lba); }
  // 1 when the sector is in the set, else 0.
  size_t count(uint64_t lba) const;
  // The first sector of the set from lba on, or UINT64_MAX when none.
  uint64_t FirstFrom(uint64_t lba) const;
  // Takes one sector out; a range around it is split in two.
  void erase(uint64_t lba);
  bool empty() const { return ranges_.empty(); }
  size_t RangeCount() const { return ranges_.size(); }
  // The ranges in ascending order, each as (first, last).
  std::vector<std::pair<uint64_t, uint64_t>> Ranges() const;

 private:
  std::map<uint64_t, uint64_t> ranges_;  // first -> last; disjoint, never adjacent
};
