/*
 * Checks the built-in boot record and the 16-byte partition entries made for a drive, either from
 * its cylinders, heads and sectors or from its LBA sector count. For both kinds of entry, a
 * problem function is asked first: an empty text means that the geometry can be used, and the fill
 * function is then compared byte by byte with a hand-written entry. Geometries that cannot be used
 * must give the exact reason instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "menu/boot_record.h"

namespace {

using Entry = std::array<uint8_t, kPartitionEntrySize>;

// Searches just the bytes before the partition table. The view gets an explicit length because
// machine code may hold zero bytes, which would end a C string early.
bool RecordContains(std::string_view text) {
  const std::string_view program(reinterpret_cast<const char*>(DefaultBootRecord),
                                 kPartitionTableOffset);
  return program.find(text) != std::string_view::npos;
}

TEST(DefaultBootRecordTest, HasEmptyTableAndSignatureBehindTheProgram) {
  // The range stops before byte 510, where the signature begins, so it covers the table's bytes
  // and nothing else.
  EXPECT_TRUE(std::all_of(DefaultBootRecord + kPartitionTableOffset, DefaultBootRecord + 510,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(DefaultBootRecord[510], 0x55);
  EXPECT_EQ(DefaultBootRecord[511], 0xAA);
}

TEST(DefaultBootRecordTest, ProgramStartsWithCodeAndCarriesItsThreeMessages) {
  EXPECT_EQ(DefaultBootRecord[0], 0xFA);  // cli: the program begins at once
  // 81h is the u with two dots in code page 437, the character set of the PC's text screen; a
  // UTF-8 spelling would not be found.
  EXPECT_TRUE(RecordContains("Ung\x81ltige Partitionstabelle"));
  EXPECT_TRUE(RecordContains("Fehler beim Laden des Betriebssystems"));
  EXPECT_TRUE(RecordContains("Betriebssystem fehlt"));
}

// A geometry and the entry it must give. The bytes are: active flag, first sector as head, sector
// and cylinder, type, last sector in the same form, then start and size as little-endian 32-bit
// numbers. The sector byte keeps the sector in its low six bits and cylinder bits 8 and 9 in its
// top two.
struct EntryCase {
  uint16_t cylinders;
  uint8_t heads;
  uint8_t sectors;
  Entry expected;
};

class DefaultPartitionEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(DefaultPartitionEntryTest, EncodesTheWholeDriveButFirstTrackAndLastCylinder) {
  const EntryCase& c = GetParam();
  // The cast keeps the product unsigned: the field types allow 65535 * 255 * 255 = 4261413375,
  // which fits 32 unsigned bits but not a signed int.
  const uint32_t total = static_cast<uint32_t>(c.cylinders) * c.heads * c.sectors;
  ASSERT_EQ(DefaultPartitionProblem(c.cylinders, c.heads, c.sectors), "");
  Entry entry;
  // A filler that is not zero shows up any byte the function fails to write, including those that
  // must become 0.
  entry.fill(0xEE);
  FillDefaultPartitionEntry(entry.data(), c.cylinders, c.heads, c.sectors, total);
  EXPECT_EQ(entry, c.expected);
}

// For 320/2/32 the partition ends in cylinder 318 = 13Eh, so the sector byte is 40h + 32 = 60h and
// the cylinder byte 3Eh. It starts at sector 32 and holds 319 * 64 - 32 = 20384 = 4FA0h sectors.
// The type goes by the drive's total, not by the partition's size: 1024/2/32 gets 06h though its
// partition has just 65440 sectors.
INSTANTIATE_TEST_SUITE_P(Geometries, DefaultPartitionEntryTest,
                         testing::Values(
                             // The default card and a 980/8/32 drive.
                             EntryCase{320,
                                       2,
                                       32,
                                       {0x80, 0x01, 0x01, 0x00, 0x04, 0x01, 0x60, 0x3E, 0x20, 0x00,
                                        0x00, 0x00, 0xA0, 0x4F, 0x00, 0x00}},
                             EntryCase{980,
                                       8,
                                       32,
                                       {0x80, 0x01, 0x01, 0x00, 0x06, 0x07, 0xE0, 0xD2, 0x20, 0x00,
                                        0x00, 0x00, 0xE0, 0xD2, 0x03, 0x00}},
                             // 65,535 sectors still get the small type, 65,536 the big one.
                             EntryCase{257,
                                       15,
                                       17,
                                       {0x80, 0x01, 0x01, 0x00, 0x04, 0x0E, 0x11, 0xFF, 0x11, 0x00,
                                        0x00, 0x00, 0xEF, 0xFE, 0x00, 0x00}},
                             EntryCase{1024,
                                       2,
                                       32,
                                       {0x80, 0x01, 0x01, 0x00, 0x06, 0x01, 0xE0, 0xFE, 0x20, 0x00,
                                        0x00, 0x00, 0xA0, 0xFF, 0x00, 0x00}},
                             // The largest geometry the CHS fields hold: last cylinder 1023.
                             EntryCase{1025,
                                       255,
                                       63,
                                       {0x80, 0x01, 0x01, 0x00, 0x06, 0xFE, 0xFF, 0xFF, 0x3F, 0x00,
                                        0x00, 0x00, 0xC1, 0x03, 0xFB, 0x00}},
                             // The smallest: two cylinders, two heads, one sector.
                             EntryCase{2,
                                       2,
                                       1,
                                       {0x80, 0x01, 0x01, 0x00, 0x04, 0x01, 0x01, 0x00, 0x01, 0x00,
                                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00}}));

struct RefusedCase {
  uint16_t cylinders;
  uint8_t heads;
  uint8_t sectors;
  const char* reason;
};

class DefaultPartitionRefusalTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(DefaultPartitionRefusalTest, NamesWhyTheGeometryCannotHoldThePartition) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(DefaultPartitionProblem(c.cylinders, c.heads, c.sectors), c.reason);
}

// The limits come in pairs with the accepted cases above. With 1026 cylinders the partition would
// end in cylinder 1024, one more than ten bits hold, while 1025 still passes. Two heads are needed
// because the partition begins on head 1, and 63 is the largest sector number six bits can hold.
INSTANTIATE_TEST_SUITE_P(Geometries, DefaultPartitionRefusalTest,
                         testing::Values(RefusedCase{1026, 16, 63, "last cylinder above 1023"},
                                         RefusedCase{65535, 16, 63, "last cylinder above 1023"},
                                         RefusedCase{1, 16, 63, "fewer than 2 cylinders"},
                                         RefusedCase{0, 16, 63, "fewer than 2 cylinders"},
                                         RefusedCase{980, 1, 32, "fewer than 2 heads"},
                                         RefusedCase{980, 0, 32, "fewer than 2 heads"},
                                         RefusedCase{980, 8, 0, "no sectors per track"},
                                         RefusedCase{980, 8, 64, "more than 63 sectors per track"},
                                         RefusedCase{980, 8, 255,
                                                     "more than 63 sectors per track"}));

// Cards beyond their geometry: the whole card by LBA from the second track,
// the end's CHS fields at 1023, the size cut at 32 bits.
TEST(LbaPartitionEntryTest, SpansTheCardByLba) {
  // The sector count has 64 bits because the last case, 2^33, does not fit in 32.
  struct Case {
    uint8_t heads, sectors;
    uint64_t lbaSectors;
    Entry expected;
  };
  // The end stays at cylinder 1023 even for the card of 80 sectors, which has only five cylinders
  // of 2 * 8: the sector byte is C0h + 8 = C8h, and the size 80 - 8 = 72 = 48h. In the last case
  // 2^33 - 63 is limited to FFFFFFFFh; merely dropping the high bits would give FFFFFFC1h.
  for (const Case& c : {
           Case{16,
                63,
                33554432,  // 16 GiB: size 33554369
                {0x80, 0x01, 0x01, 0x00, 0x0C, 0x0F, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0xC1, 0xFF,
                 0xFF, 0x01}},
           Case{2,
                8,
                80,
                {0x80, 0x01, 0x01, 0x00, 0x0C, 0x01, 0xC8, 0xFF, 0x08, 0x00, 0x00, 0x00, 0x48, 0x00,
                 0x00, 0x00}},
           Case{16,
                63,
                0x200000000ull,  // 8 TiB: as much as an entry holds
                {0x80, 0x01, 0x01, 0x00, 0x0C, 0x0F, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                 0xFF, 0xFF}},
       }) {
    ASSERT_EQ(LbaPartitionProblem(c.heads, c.sectors, c.lbaSectors), "");
    Entry entry;
    entry.fill(0xEE);
    FillLbaPartitionEntry(entry.data(), c.heads, c.sectors, c.lbaSectors);
    EXPECT_EQ(entry, c.expected) << c.lbaSectors;
  }
  EXPECT_EQ(LbaPartitionProblem(1, 63, 1000000), "fewer than 2 heads");
  EXPECT_EQ(LbaPartitionProblem(16, 64, 1000000), "more than 63 sectors per track");
  // The 63 sectors are exactly the first track, which the partition leaves free, so its size would
  // be 0.
  EXPECT_EQ(LbaPartitionProblem(16, 63, 63), "no sectors after the first track");
}

}  // namespace
