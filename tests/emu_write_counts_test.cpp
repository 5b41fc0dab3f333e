// The per-sector write counts behind TRANSLATE SECTOR's record.
#include <gtest/gtest.h>

#include "emu/write_counts.h"

namespace {

// Sectors 4090 to 4099 straddle 4096, where the second block begins. Sector 4095 gets 1 + 300 =
// 301, more than a byte holds.
TEST(WriteCounts, CountsEverySectorOnItsOwnAcrossBlocksAndPastOneByte) {
  WriteCounts counts(10000);
  counts.Add(4090, 10);  // across the first block boundary
  for (int i = 0; i < 300; ++i) counts.Add(4095, 1);
  counts.Add(9999, 1);
  EXPECT_EQ(counts.Count(4089), 0u);
  EXPECT_EQ(counts.Count(4090), 1u);
  EXPECT_EQ(counts.Count(4094), 1u);
  EXPECT_EQ(counts.Count(4095), 301u);
  EXPECT_EQ(counts.Count(4096), 1u);
  EXPECT_EQ(counts.Count(4099), 1u);
  EXPECT_EQ(counts.Count(4100), 0u);
  EXPECT_EQ(counts.Count(9999), 1u);
  EXPECT_EQ(counts.Count(0), 0u);
}

// The range 4095 to 4099 is cut at the drive's last sector, 4096; asking beyond it gives 0.
TEST(WriteCounts, SectorsBeyondTheDriveAreNeverCounted) {
  WriteCounts counts(4097);
  counts.Add(4095, 5);
  EXPECT_EQ(counts.Count(4096), 1u);
  EXPECT_EQ(counts.Count(4097), 0u);
  EXPECT_EQ(counts.Count(0xFFFFFFFF), 0u);
}

}  // namespace
