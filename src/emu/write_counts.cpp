/*
 * Add counts a sector's writes in its byte up to 254, then moves the count to the map, leaving 255
 * as the marker that sends Count there.
 */
#include "emu/write_counts.h"

WriteCounts::WriteCounts(uint64_t sectors)
    : sectors_(sectors), blocks_((sectors + kBlockSectors - 1) / kBlockSectors) {}

uint32_t WriteCounts::Count(uint64_t lba) const {
  if (lba >= sectors_) return 0;
  const size_t index = lba / kBlockSectors;
  if (blocks_[index] == nullptr) return 0;
  const uint8_t count = blocks_[index][lba % kBlockSectors];
  return count == kLarge ? large_.at(lba) : count;
}

uint8_t* WriteCounts::Block(uint64_t lba) {
  std::unique_ptr<uint8_t[]>& block = blocks_[lba / kBlockSectors];
  if (block == nullptr) block = std::make_unique<uint8_t[]>(kBlockSectors);  // zeros
  return block.get();
}

void WriteCounts::Add(uint64_t first, uint32_t count) {
  // Testing the distance from first avoids computing first + count, which could wrap.
  for (uint64_t lba = first; lba - first < count; ++lba) {
    if (lba >= sectors_) return;
    uint8_t& small = Block(lba)[lba % kBlockSectors];
    if (small < kLarge - 1) {
      ++small;
    } else if (small == kLarge - 1) {
      // The 255th write: 254 becomes the marker and the map entry starts at 255.
      small = kLarge;
      large_[lba] = kLarge;
    } else {
      ++large_[lba];
    }
  }
}
