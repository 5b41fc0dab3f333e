// The sector counts read from IDENTIFY words: what a drive claims, and what
// LBA can reach of it.
#include <gtest/gtest.h>

#include <cstring>

#include "standard/identify_words.h"

namespace {

void PutWord(uint8_t* identify, int n, uint16_t value) {
  identify[2 * n] = static_cast<uint8_t>(value);
  identify[2 * n + 1] = static_cast<uint8_t>(value >> 8);
}

struct CountCase {
  const char* What;
  bool Lba;    // word 49 bit 9
  bool Lba48;  // words 83 and 86 bit 10, with 83's signature
  uint32_t Words60;
  uint64_t Words100;
  uint64_t Claimed;
  uint64_t Reached;
};

TEST(IdentifyWordsTest, ClaimedAndReachedSectors) {
  for (const CountCase& c : {
           CountCase{"no LBA", false, false, 33554432, 0, 0, 0},
           CountCase{"16 GiB, 28-bit", true, false, 33554432, 0, 33554432, 33554432},
           CountCase{"the 28-bit end", true, false, 0x0FFFFFFF, 0, 0x0FFFFFFF, 0x0FFFFFFF},
           // QEMU's ide-cf on 200 GiB: all sectors in words 60-61, no
           // 48-bit set: sector 0FFFFFFFh on cannot be addressed.
           CountCase{"beyond 28 bits in 60-61", true, false, 419430400, 0, 419430400, 0x0FFFFFFF},
           CountCase{"200 GiB, 48-bit", true, true, 0x0FFFFFFF, 419430400, 419430400, 419430400},
           CountCase{"2 TiB, 48-bit", true, true, 0x0FFFFFFF, uint64_t{1} << 32, uint64_t{1} << 32,
                     uint64_t{1} << 32},
       }) {
    SCOPED_TRACE(c.What);
    uint8_t identify[512];
    std::memset(identify, 0, sizeof identify);
    PutWord(identify, 49, c.Lba ? 0x0200 : 0);
    PutWord(identify, 60, static_cast<uint16_t>(c.Words60));
    PutWord(identify, 61, static_cast<uint16_t>(c.Words60 >> 16));
    PutWord(identify, 83, c.Lba48 ? 0x4400 : 0x4000);
    PutWord(identify, 86, c.Lba48 ? 0x0400 : 0);
    for (int n = 0; n < 4; ++n)
      PutWord(identify, 100 + n, static_cast<uint16_t>(c.Words100 >> (16 * n)));
    EXPECT_EQ(IdentifyClaimedSectors(identify), c.Claimed);
    EXPECT_EQ(IdentifyLbaSectors(identify), c.Reached);
  }
}

}  // namespace
