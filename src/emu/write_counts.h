// How often each sector of a drive has been written, for the write count of
// TRANSLATE SECTOR. One byte per sector, in blocks allocated on the first
// write into them, so a drive written end to end costs a byte a sector and
// rewriting costs nothing more; the few sectors written 255 times or more
// keep their count beside the blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class WriteCounts {
 public:
  explicit WriteCounts(uint64_t sectors);

  uint32_t Count(uint64_t lba) const;
  // One more write of each of the count sectors from first on.
  void Add(uint64_t first, uint32_t count);

 private:
  static constexpr uint32_t kBlockSectors = 4096;
  static constexpr uint8_t kLarge = 0xFF;  // the count is in large_
  uint8_t* Block(uint64_t lba);

  uint64_t sectors_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;  // nullptr: never written
  std::unordered_map<uint64_t, uint32_t> large_;
};
