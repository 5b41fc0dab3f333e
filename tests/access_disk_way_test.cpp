// --list-devices names the way each disk would be reached from what sysfs
// tells, never by sending a command: the order of the facts decides (a
// libata disk is ATA whatever else it lists; a reader the kernel blocks is
// blocked although its disk may list ATA information).
#include <gtest/gtest.h>

#include <string>

#include "access/disk_way.h"

namespace {
struct WayCase {
  DiskWayFacts Facts;
  const char* Way;
};

TEST(DiskWay, EachDiskGetsTheWayItsFactsAllow) {
  const WayCase cases[] = {
      {{false, false, false, false}, "block"},  // mmcblk, loop, dm, nbd
      {{true, true, true, false}, "ATA"},       // libata lists 89h
      {{true, true, false, false}, "ATA"},
      {{true, false, true, false}, "ATA?"},   // scsi_debug, a SAT bridge
      {{true, false, false, false}, "SCSI"},  // a USB reader
      {{true, false, true, true}, "blocked by the kernel"},
      {{true, false, false, true}, "blocked by the kernel"},
  };
  for (const WayCase& c : cases) {
    EXPECT_EQ(std::string(WayOfDisk(c.Facts)), c.Way)
        << "scsi " << c.Facts.Scsi << " libata " << c.Facts.Libata << " 89h "
        << c.Facts.ListsAtaPage << " blocked " << c.Facts.KernelBlocksAta;
  }
}

TEST(DiskWay, OnlyTheFlagTOfTheReadersOwnFirstEntryBlocksAta) {
  struct QuirkCase {
    const char* Quirks;
    bool Blocked;
  } cases[] = {
      {"46f4:0001:t", true},
      {"46F4:0001:ut", true},
      {"1234:5678:t,46f4:0001:t", true},
      {"46f4:0001:u", false},
      {"46f4:0001:u,46f4:0001:t", false},  // the kernel takes the first entry
      {"46f4:0003:t", false},              // another reader
      {"46f4:00011:t", false},
      {"", false},
      {"garbage", false},
  };
  for (const QuirkCase& c : cases)
    EXPECT_EQ(QuirksBlockAta(c.Quirks, 0x46f4, 0x0001), c.Blocked) << c.Quirks;
}
}  // namespace
