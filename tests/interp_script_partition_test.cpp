// The partition table display of a sector image.
#include <gtest/gtest.h>

#include <cstring>

#include "display/screens.h"
#include "support/test_console.h"

namespace {

const std::string kHeading =
    "\n"
    " Nr.  Boot  Sys        Start          End          Blocks  Rel Blocks\n"
    "            Indicator  Cyl  Hd Sec    Cyl  Hd Sec\n"
    "\n";
// Begins at the boot column: the tests put the row number in front, so the same text serves all
// four rows.
const std::string kEmptyEntry = "NO                  0  0   0       0  0   0         0       0\n";

// The table starts at byte 446 with 16 bytes per entry, so n must be 0 to 3 and the list no longer
// than 16 bytes. A shorter list leaves the rest of the entry as it was.
void PutEntry(uint8_t* sector, int n, std::initializer_list<uint8_t> bytes) {
  std::memcpy(sector + 446 + 16 * n, std::data(bytes), bytes.size());
}

TEST(PartitionTable, AllZeroSector) {
  TestConsole console;
  uint8_t sector[512] = {};
  ShowPartitionTable(sector);
  EXPECT_EQ(console.Output(), kHeading + "  0   " + kEmptyEntry + "  1   " + kEmptyEntry +
                                  "  2   " + kEmptyEntry + "  3   " + kEmptyEntry);
}

// The top two bits of a sector byte belong to the cylinder: 0x60, 0x3E is sector 32 and cylinder
// 256 + 62 = 318. Only boot byte 0x80 shows YES; 0x81 shows NO. Block counts are padded to eight
// places but never cut, so two ten-digit numbers run together in row 1.
TEST(PartitionTable, FieldsTypesAndColumns) {
  TestConsole console;
  uint8_t sector[512] = {};
  // The entry drive initialization writes for 320 cylinders, 2 heads, 32 sectors.
  PutEntry(sector, 0, {0x80, 1, 1, 0, 0x04, 1, 0x60, 0x3E, 32, 0, 0, 0, 0xA0, 0x4F, 0, 0});
  // Cylinder bits 8-9 from the sector byte, a type without a name, a count
  // with its top bit set (unsigned: a partition of more than 1 TiB).
  PutEntry(sector, 1,
           {0x81, 254, 0xC1, 0x02, 0x83, 15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80});
  PutEntry(sector, 2, {0x00, 0, 0, 0, 0x01});
  // The numbers are little-endian, relative blocks first: 40 42 0F 00 is 1000000.
  PutEntry(sector, 3,
           {0x00, 0, 0, 0, 0x07, 0, 0, 0, 0x40, 0x42, 0x0F, 0x00, 0x80, 0x96, 0x98, 0x00});
  ShowPartitionTable(sector);
  EXPECT_EQ(console.Output(),
            kHeading +
                "  0   YES   PRI DOS16     0  1   1     318  1  32     20384      32\n"
                "  1   NO                770 254   1    1023 15  63  21474836482147483647\n"
                "  2   NO    PRI DOS12     0  0   0       0  0   0         0       0\n"
                "  3   NO    OS/2 HPFS     0  0   0       0  0   0  10000000 1000000\n");
}

TEST(PartitionTable, TypeNames) {
  for (auto [type, name] :
       std::initializer_list<std::pair<uint8_t, const char*>>{{0x05, "EXTEND     "},
                                                              {0x06, "BIGDOS     "},
                                                              {0x0B, "           "},
                                                              {0x0C, "           "},
                                                              {0x00, "           "}}) {
    TestConsole console;
    uint8_t sector[512] = {};
    PutEntry(sector, 0, {0, 0, 0, 0, type});
    ShowPartitionTable(sector);
    // The name starts 12 characters into the row, after six for the row number and six for the
    // boot column, and is padded to 11. Types without a name give 11 blanks, which keeps the later
    // columns in place.
    EXPECT_EQ(console.Output().substr(kHeading.size() + 12, 11), name) << int(type);
  }
}

}  // namespace
