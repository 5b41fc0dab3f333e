/*
 * Runs the sector transfers against a scripted drive on a recording bus and checks what goes over
 * the ports, what the transfer area holds afterwards and where the address in Drive ends up. A
 * test first sets position, geometry, modes and status answers in the shared Drive state and on
 * the bus, then runs an operation on Buffer(), which works from that state. Parameterized suites
 * carry the operation as a std::function, so one body checks many commands. Counted data words
 * show which sector landed where, and a buffer filled beforehand shows what an operation clears.
 * The last part repeats the address checks with LBA, in 28-bit and 48-bit form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "support/ata_fixture.h"

namespace {

using Log = std::vector<std::string>;
using Operation = std::function<uint16_t(std::span<uint8_t>)>;

// Sixteen heads of 63 sectors keep a short run within one track. Tests about crossing tracks set 2
// heads of 32 sectors instead, 64 sectors to a cylinder, so that a few sectors reach the next head
// or cylinder.
class AtaTransferTest : public AtaTest {
 protected:
  void SetUp() override {
    AtaTest::SetUp();
    Drive.MaxHead = 16;
    Drive.MaxSector = 63;
  }
  // Sets the address the CHS operations start from. Those that advance change the same three
  // fields, so ExpectAddress after a run tells how many sectors were counted off.
  void At(uint16_t cylinder, uint8_t head, uint8_t sector) {
    Drive.Cylinder = cylinder;
    Drive.Head = head;
    Drive.Sector = sector;
  }
  void ExpectAddress(uint16_t cylinder, uint8_t head, uint8_t sector) {
    EXPECT_EQ(Drive.Cylinder, cylinder);
    EXPECT_EQ(Drive.Head, head);
    EXPECT_EQ(Drive.Sector, sector);
  }
  // Byte i of the area holds the data-port counter's word i/2, from first on.
  void ExpectCountedWords(size_t offset, size_t bytes, uint16_t first) {
    for (size_t i = 0; i < bytes; i += 2) {
      uint16_t word = static_cast<uint16_t>(first + i / 2);
      ASSERT_EQ(Drive.TransferBuffer[offset + i], word & 0xFF) << offset + i;
      ASSERT_EQ(Drive.TransferBuffer[offset + i + 1], word >> 8) << offset + i + 1;
    }
  }
  // Zero is what the operations leave in the part of the area they do not fill. The check means
  // something when the buffer held another value before, hence the FillBuffer(0xEE) in the tests
  // that use it.
  void ExpectZero(size_t from, size_t to = kTransferBufferSize) {
    for (size_t i = from; i < to; ++i) ASSERT_EQ(Drive.TransferBuffer[i], 0) << i;
  }
  // Counts 16-bit accesses at the data port, so the unit is the word: one sector is 256.
  int DataReads() const { return bus.Count(false, 0x1F0, 16); }
  int DataWrites() const { return bus.Count(true, 0x1F0, 16); }
};

// ---- Register order, in both access modes --------------------------------

struct OrderCase {
  const char* name;
  Operation run;
  Log log;
};

class AtaTransferOrderTest : public AtaTransferTest,
                             public testing::WithParamInterface<std::tuple<uint8_t, OrderCase>> {};

// Drive 1 at cylinder 0102h, head 13h (head bits 3), sector 5, two sectors,
// on a drive that answers every wait at once.
TEST_P(AtaTransferOrderTest, WritesRegistersWaitsAndMovesDataInOrder) {
  // Mode 0 reaches the ports directly, mode 1 through Socket Services. The expected log is the
  // same for both, so the order of accesses must not depend on the way they travel.
  const auto& [mode, c] = GetParam();
  UseAccessMode(mode);
  At(0x0102, 0x13, 5);
  Drive.MultipleCount = 2;
  // Status 58h is ready, seek complete and data request, with busy and error clear. It ends the
  // ready, data request and idle waits alike, so the log shows the least number of status reads.
  SetStatus(0x58);
  EXPECT_EQ(c.run(Buffer()), ResultOk);
  EXPECT_EQ(bus.Compact(), c.log);
  EXPECT_EQ(SleepCalls, 0) << "a drive that answers at once costs no sleep";
  if (mode == 1) {
    // One driver call per port access is what lets index i pair the two lists below. DX stays 0
    // because these ports fit in the 16 bits of SI or DI.
    ASSERT_EQ(ss.Calls.size(), bus.Accesses.size());
    for (size_t i = 0; i < ss.Calls.size(); ++i) {
      const SsRegisterBlock& call = ss.Calls[i];
      const PortAccess& access = bus.Accesses[i];
      ASSERT_EQ(call.AH, access.Write ? 0x92 : 0x91) << i;
      ASSERT_EQ(call.BH, access.Width == 16 ? 0x02 : 0x00) << i;
      ASSERT_EQ(access.Write ? call.DI : call.SI, access.Port) << i;
      ASSERT_EQ(call.DX, 0) << i;
    }
  } else {
    EXPECT_TRUE(ss.Calls.empty());
  }
}

// The address part shared by most cases: count 2, sector 5, then cylinder 0102h as low byte 02h
// and high byte 01h.
const Log kAddress = {"outb 1F2=02", "outb 1F3=05", "outb 1F4=02", "outb 1F5=01"};

// Puts the parts end to end without merging equal neighbours, as Compact() does. A run of the same
// access must therefore stand inside one part, as "inb 1F7=58 x2" does.
Log Join(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Runs the operations in both access modes. B3h in the drive register is A0h, 10h for drive 1 and
// the low four bits of head 13h. Before data the log shows two status reads, and after a written
// sector one for the idle wait, so between two written sectors they add up to x3. Reads have no
// idle wait and stay at x2. Erase takes its address from its arguments and not from Drive: head
// 22h gives B2h, cylinder 0304h gives 04h and 03h.
INSTANTIATE_TEST_SUITE_P(
    Transfers, AtaTransferOrderTest,
    testing::Combine(
        testing::Values(0, 1),
        testing::Values(
            OrderCase{"Read", [](auto area) { return ReadSectors(1, area, 2); },
                      Join({{"outb 1F6=B3", "inb 1F7=58"},
                            kAddress,
                            {"inb 1F7=58", "outb 1F7=20", "inb 1F7=58 x2", "inw 1F0 x256",
                             "inb 1F7=58 x2", "inw 1F0 x256"}})},
            OrderCase{"ReadMultiple", [](auto area) { return ReadMultiple(1, area, 2); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=C4", "inb 1F7=58 x2", "inw 1F0 x512"}})},
            // The PIO data of the read and write modes, backup and restore:
            // in the blocks given (here one sector, and two, whatever the
            // tool's MultipleCount says), or by READ and WRITE SECTORS.
            OrderCase{"ReadPioInBlocksOfOne", [](auto area) { return ReadPio(1, area, 2, 1); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=C4", "inb 1F7=58 x2", "inw 1F0 x256", "inb 1F7=58 x2",
                             "inw 1F0 x256"}})},
            OrderCase{"ReadPioWithoutBlocks", [](auto area) { return ReadPio(1, area, 2, 0); },
                      Join({{"outb 1F6=B3", "inb 1F7=58"},
                            kAddress,
                            {"inb 1F7=58", "outb 1F7=20", "inb 1F7=58 x2", "inw 1F0 x256",
                             "inb 1F7=58 x2", "inw 1F0 x256"}})},
            OrderCase{"WritePioInOneBlock", [](auto area) { return WritePio(1, area, 2, 2); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=C5", "inb 1F7=58 x2", "outw 1F0 x512", "inb 1F7=58"}})},
            OrderCase{"WritePioInBlocksOfOne", [](auto area) { return WritePio(1, area, 2, 1); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=C5", "inb 1F7=58 x2", "outw 1F0 x256", "inb 1F7=58 x3",
                             "outw 1F0 x256", "inb 1F7=58"}})},
            OrderCase{"WritePioWithoutBlocks", [](auto area) { return WritePio(1, area, 2, 0); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=30", "inb 1F7=58 x2", "outw 1F0 x256", "inb 1F7=58 x3",
                             "outw 1F0 x256", "inb 1F7=58"}})},
            OrderCase{"Verify", [](auto area) { return VerifySectors(1, area, 2); },
                      Join({{"outb 1F6=B3"}, kAddress, {"outb 1F7=40", "inb 1F7=58 x2"}})},
            OrderCase{"Translate", [](auto area) { return TranslateSector(1, area, 2); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=87", "inb 1F7=58 x2", "inw 1F0 x256", "inb 1F7=58 x2",
                             "inw 1F0 x256"}})},
            OrderCase{"Write", [](auto area) { return WriteSectors(1, area, 2); },
                      Join({{"outb 1F6=B3"},
                            kAddress,
                            {"outb 1F7=30", "inb 1F7=58 x2", "outw 1F0 x256", "inb 1F7=58 x3",
                             "outw 1F0 x256", "inb 1F7=58"}})},
            OrderCase{
                "Format",
                [](auto area) { return FormatTrack(1, area, 2); },
                {"outb 1F6=B3", "outb 1F2=01", "outb 1F4=02", "outb 1F5=01", "outb 1F7=50",
                 "inb 1F7=58 x2", "outw 1F0 x256", "inb 1F7=58 x3", "outw 1F0 x256", "inb 1F7=58"}},
            OrderCase{"Erase",
                      [](auto area) { return EraseSectors(1, area, 0x0304, 0x22, 7, 9); },
                      {"outb 1F6=B2", "outb 1F2=09", "outb 1F3=07", "outb 1F4=04", "outb 1F5=03",
                       "outb 1F7=C0", "inb 1F7=58"}})),
    [](const auto& info) {
      // Googletest needs unique names of letters, digits and underscores, so the mode is put in
      // front of the operation, as in PortsRead and SocketServicesRead.
      return std::string(std::get<0>(info.param) == 0 ? "Ports" : "SocketServices") +
             std::get<1>(info.param).name;
    });

// Status is put at 177h, base 170h plus 7, and the log shows the other registers moved with the
// base too: 1F6h becomes 176h. Nothing may still go to 1F0h to 1F7h.
TEST_F(AtaTransferTest, FollowsIoBase) {
  Drive.IoBase = 0x170;
  bus.Set(0x177, 0x58);
  EXPECT_EQ(VerifySectors(0, Buffer(), 1), ResultOk);
  EXPECT_EQ(bus.Compact(), (Log{"outb 176=A0", "outb 172=01", "outb 173=01", "outb 174=00",
                                "outb 175=00", "outb 177=40", "inb 177=58"}));
}

// ---- Wait counts ----------------------------------------------------------

struct WaitCountCase {
  // The scripted statuses are used up first, then statusAfter answers every later read. A case can
  // so let the first waits pass and hold the drive busy in the one it measures.
  const char* name;
  Operation run;
  std::vector<std::pair<uint8_t, int>> statuses;  // scripted status reads
  uint8_t statusAfter;
  uint16_t result;
  int reads;
  int sleeps;
};

class AtaTransferWaitTest : public AtaTransferTest,
                            public testing::WithParamInterface<WaitCountCase> {};

// Worked totals: a read on a busy drive first runs out two set-up waits of 200001 reads whose
// failure it ignores, then WaitNotBusy(7) makes 9 reads with 7 sleeps, and FailureResult reads
// once more. In WriteIdleTimeoutCount the two scripted reads pass the data request, then the
// spinning idle wait of 7 makes 8 reads and no sleep, plus the last one.
TEST_P(AtaTransferWaitTest, MakesItsCountOfStatusReadsAndSleeps) {
  const WaitCountCase& c = GetParam();
  // Seven differs from the fixed counts of verify, format and erase, so a total shows whether a
  // wait follows TimeoutCount or its own number.
  Drive.TimeoutCount = 7;
  // READ MULTIPLE is refused with a block size of 0 and would then make no status read to count.
  Drive.MultipleCount = 1;
  for (auto [status, times] : c.statuses) ScriptStatus(status, times);
  SetStatus(c.statusAfter);
  // The error register holds 04h in every case, yet a drive stuck busy gives FFFFh. The code is
  // reported when the status shows error, as 51h does in VerifyAbortedRunsOutThenError.
  SetError(0x04);
  EXPECT_EQ(c.run(Buffer()), c.result);
  EXPECT_EQ(StatusReads(), c.reads);
  EXPECT_EQ(SleepCalls, c.sleeps);
}

// Reads of a drive stuck busy: a spinning wait of n makes n + 1 reads;
// WaitNotBusy(n) makes n + 2 reads and n sleeps; FailureResult one more.
INSTANTIATE_TEST_SUITE_P(
    Transfers, AtaTransferWaitTest,
    testing::Values(WaitCountCase{"ReadSetUpWaitsIgnoredAndTimeoutCount",
                                  [](auto a) { return ReadSectors(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  200001 + 200001 + 9 + 1,
                                  7},
                    WaitCountCase{"ReadMultipleTimeoutCount",
                                  [](auto a) { return ReadMultiple(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  9 + 1,
                                  7},
                    WaitCountCase{"TranslateTimeoutCount",
                                  [](auto a) { return TranslateSector(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  9 + 1,
                                  7},
                    WaitCountCase{"WriteRequestTimeoutCount",
                                  [](auto a) { return WriteSectors(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  9 + 1,
                                  7},
                    WaitCountCase{"WriteIdleTimeoutCount",
                                  [](auto a) { return WriteSectors(0, a, 1); },
                                  {{0x58, 2}},
                                  0x80,
                                  0xFFFF,
                                  2 + 8 + 1,
                                  0},
                    WaitCountCase{"VerifyReady50000",
                                  [](auto a) { return VerifySectors(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  50001 + 1,
                                  0},
                    WaitCountCase{"VerifyAbortedRunsOutThenError",
                                  [](auto a) { return VerifySectors(0, a, 1); },
                                  {},
                                  0x51,
                                  0x0004,
                                  50001 + 1,
                                  0},
                    WaitCountCase{"FormatRequest50000",
                                  [](auto a) { return FormatTrack(0, a, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  50002 + 1,
                                  50000},
                    WaitCountCase{"FormatIdle20000",
                                  [](auto a) { return FormatTrack(0, a, 1); },
                                  {{0x58, 2}},
                                  0x80,
                                  0xFFFF,
                                  2 + 20001 + 1,
                                  0},
                    WaitCountCase{"Erase5000",
                                  [](auto a) { return EraseSectors(0, a, 0, 0, 1, 1); },
                                  {},
                                  0x80,
                                  0xFFFF,
                                  5001 + 1,
                                  0},
                    WaitCountCase{"ReadBusyForAWhile",
                                  [](auto a) { return ReadSectors(0, a, 1); },
                                  {{0x58, 2}, {0x80, 3}},
                                  0x58,
                                  0,
                                  2 + 5,
                                  3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Data, offsets and address -------------------------------------------

TEST_F(AtaTransferTest, ReadPlacesSectorsSideBySideAndAdvances) {
  // Four sectors from sector 31 of a 32-sector track are 31 and 32 on head 0, then 1 and 2 on head
  // 1. The address ends on the next one to read, head 1 sector 3.
  Drive.MaxHead = 2;
  Drive.MaxSector = 32;
  At(0, 0, 31);
  SetStatus(0x58);
  bus.CountWords(0x1F0, 0);
  FillBuffer(0xEE);
  EXPECT_EQ(ReadSectors(0, Buffer(), 4), ResultOk);
  ExpectCountedWords(0, 4 * 512, 0);
  ExpectZero(4 * 512);
  ExpectAddress(0, 1, 3);
}

TEST_F(AtaTransferTest, ReadWithoutIncrementLeavesTheLastSectorAtOffsetZero) {
  // With increment off every sector goes to offset 0 and overwrites the one before. The third
  // sector starts at word 2 * 256 = 512, which is why the counter is expected from there, and the
  // address does not move.
  Drive.IncrementMode = 0;
  At(3, 1, 9);
  SetStatus(0x58);
  bus.CountWords(0x1F0, 0);
  FillBuffer(0xEE);
  EXPECT_EQ(ReadSectors(0, Buffer(), 3), ResultOk);
  EXPECT_EQ(DataReads(), 3 * 256);
  ExpectCountedWords(0, 512, 512);
  ExpectZero(512);
  ExpectAddress(3, 1, 9);
}

TEST_F(AtaTransferTest, TranslateStepsTheOffsetWhateverIncrementModeSays) {
  // Unlike a read, translate still places its answers side by side here, so three of them fill
  // 1536 bytes. The address stays where it was.
  Drive.IncrementMode = 0;
  At(3, 1, 9);
  SetStatus(0x58);
  bus.CountWords(0x1F0, 0);
  EXPECT_EQ(TranslateSector(0, Buffer(), 3), ResultOk);
  ExpectCountedWords(0, 3 * 512, 0);
  ExpectZero(3 * 512);
  ExpectAddress(3, 1, 9);
}

TEST_F(AtaTransferTest, WriteSendsSuccessiveSectorsOrOffsetZero) {
  // Fills sector k of the area, counted from 0, with the byte k + 1, so a data word tells which
  // sector it came from: 0101h the first, 0202h the second.
  for (size_t i = 0; i < kTransferBufferSize; ++i)
    Drive.TransferBuffer[i] = static_cast<uint8_t>(i / 512 + 1);
  SetStatus(0x58);
  At(0, 0, 1);
  EXPECT_EQ(WriteSectors(0, Buffer(), 2), ResultOk);
  ASSERT_EQ(DataWrites(), 512);
  // Index 8 follows the drive register, four address registers, the command and two status reads.
  // The second sector lies 256 data words and three more status reads further on.
  EXPECT_EQ(bus.Accesses[8].Value, 0x0101);  // first data word of sector 1
  EXPECT_EQ(bus.Accesses[8 + 256 + 3].Value, 0x0202);
  ExpectAddress(0, 0, 3);
  EXPECT_EQ(Drive.TransferBuffer[0], 1) << "write leaves the area as it was";

  // The second write starts at sector 3, where the first one ended. With increment off it sends
  // offset 0 for both sectors, so the words are all 0101h, and the address stays at 3.
  bus.ClearLog();
  Drive.IncrementMode = 0;
  EXPECT_EQ(WriteSectors(0, Buffer(), 2), ResultOk);
  for (const PortAccess& access : bus.Accesses) {
    if (access.Width == 16) {
      ASSERT_EQ(access.Value, 0x0101);
    }
  }
  ExpectAddress(0, 0, 3);
}

TEST_F(AtaTransferTest, VerifyFormatAndEraseLeaveTheAreaZero) {
  SetStatus(0x58);
  for (const Operation& run : {Operation([](auto a) { return VerifySectors(0, a, 2); }),
                               Operation([](auto a) { return FormatTrack(0, a, 2); }),
                               Operation([](auto a) { return EraseSectors(0, a, 0, 0, 1, 1); })}) {
    // Refilled before each run, since the operation before it has left the area zero and would
    // hide one that does not clear.
    FillBuffer(0xEE);
    EXPECT_EQ(run(Buffer()), ResultOk);
    ExpectZero(0);
  }
  // The log runs on over the three operations, so the total also shows that verify and erase move
  // no data: the two sectors are those of format.
  EXPECT_EQ(DataWrites(), 2 * 256);
  for (const PortAccess& access : bus.Accesses) {
    if (access.Width == 16) {
      ASSERT_EQ(access.Value, 0) << "format writes zeros";
    }
  }
}

TEST_F(AtaTransferTest, VerifyAdvancesByCountWhenEveryPassSucceeds) {
  Drive.MaxHead = 2;
  Drive.MaxSector = 32;
  // Sectors 30, 31 and 32 end cylinder 0 on its last head, the fourth is sector 1 of cylinder 1,
  // and the address ends at sector 2. Status 50h has no data request, which verify does not wait
  // for.
  At(0, 1, 30);
  SetStatus(0x50);
  EXPECT_EQ(VerifySectors(0, Buffer(), 4), ResultOk);
  ExpectAddress(1, 0, 2);
}

TEST_F(AtaTransferTest, EraseLeavesAddressAndSectorCount) {
  // The position and count in Drive differ from the arguments of the erase, so a change to either
  // would show.
  At(5, 1, 3);
  Drive.SectorCount = 9;
  SetStatus(0x50);
  EXPECT_EQ(EraseSectors(0, Buffer(), 7, 0, 1, 1), ResultOk);
  ExpectAddress(5, 1, 3);
  EXPECT_EQ(Drive.SectorCount, 9);
}

struct CountZeroCase {
  const char* name;
  Operation run;
  uint8_t command;
};

class AtaTransferCountZeroTest : public AtaTransferTest,
                                 public testing::WithParamInterface<CountZeroCase> {};

// A count of 0 is not refused: the registers and the command still go out, but the loop over
// sectors runs no pass. The log therefore ends with the command itself.
TEST_P(AtaTransferCountZeroTest, SendsZeroRunsNoPassAndKeepsTheAddress) {
  const CountZeroCase& c = GetParam();
  At(4, 1, 7);
  // Gives READ MULTIPLE a valid block size, since 0 would have it refused before it wrote a
  // register.
  Drive.MultipleCount = 4;
  SetStatus(0x58);
  EXPECT_EQ(c.run(Buffer()), ResultOk);
  Log log = bus.Compact();
  EXPECT_NE(std::find(log.begin(), log.end(), "outb 1F2=00"), log.end());
  char command[16];
  std::snprintf(command, sizeof command, "outb 1F7=%02X", c.command);
  EXPECT_EQ(log.back(), command) << "no status read after the command";
  EXPECT_EQ(DataReads() + DataWrites(), 0);
  ExpectAddress(4, 1, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AtaTransferCountZeroTest,
    testing::Values(
        CountZeroCase{"Read", [](auto a) { return ReadSectors(0, a, 0); }, 0x20},
        CountZeroCase{"ReadMultiple", [](auto a) { return ReadMultiple(0, a, 0); }, 0xC4},
        CountZeroCase{"Verify", [](auto a) { return VerifySectors(0, a, 0); }, 0x40},
        CountZeroCase{"Translate", [](auto a) { return TranslateSector(0, a, 0); }, 0x87},
        CountZeroCase{"Write", [](auto a) { return WriteSectors(0, a, 0); }, 0x30}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- READ MULTIPLE blocks -------------------------------------------------

// The blocks given to ReadPio and WritePio leave the tool's own multiple
// count as it was, and a count across blocks ends in a short one.
TEST_F(AtaTransferTest, PioInBlocksKeepsTheToolsMultipleCount) {
  Drive.MaxHead = 2;
  Drive.MaxSector = 32;
  At(0, 0, 1);
  SetStatus(0x58);
  // A count of 0 would have ReadMultiple refused, so ReadPio succeeding here shows that it uses
  // the block size it is given.
  Drive.MultipleCount = 0;
  EXPECT_EQ(ReadPio(0, Buffer(), 10, 4), ResultOk);
  Log log = bus.Compact();
  // Skips the drive register and the four address registers, so the list starts at the command.
  // Ten sectors in blocks of 4 go as 4, 4 and 2, which is 1024, 1024 and 512 words.
  EXPECT_EQ(Log(log.begin() + 5, log.end()),
            (Log{"outb 1F7=C4", "inb 1F7=58 x2", "inw 1F0 x1024", "inb 1F7=58 x2", "inw 1F0 x1024",
                 "inb 1F7=58 x2", "inw 1F0 x512"}));
  EXPECT_EQ(Drive.MultipleCount, 0);
  // Repeats the check with a nonzero setting, so that a WritePio that left 0 or its own block size
  // behind would be caught.
  Drive.MultipleCount = 8;
  EXPECT_EQ(WritePio(0, Buffer(), 3, 2), ResultOk);
  EXPECT_EQ(Drive.MultipleCount, 8);
}

// The block size of PIO data from IDENTIFY words 47 and 59: a valid current
// setting (bit 8), a power of two within the most (47's high byte 80h).
struct BlockWordsCase {
  const char* name;
  uint16_t word47, word59;
  uint8_t block;
};

class PioBlockSizeTest : public AtaTransferTest,
                         public testing::WithParamInterface<BlockWordsCase> {};

// A result of 0 means no usable block size; ReadPio and WritePio given 0 fall back to READ and
// WRITE SECTORS.
TEST_P(PioBlockSizeTest, TheDrivesValidMultipleSettingOnly) {
  const BlockWordsCase& c = GetParam();
  uint8_t identify[512] = {};
  // IDENTIFY word n lies at bytes 2n and 2n + 1, low byte first: word 47 at 94 and 95, word 59 at
  // 118 and 119.
  identify[94] = static_cast<uint8_t>(c.word47);
  identify[95] = static_cast<uint8_t>(c.word47 >> 8);
  identify[118] = static_cast<uint8_t>(c.word59);
  identify[119] = static_cast<uint8_t>(c.word59 >> 8);
  EXPECT_EQ(PioBlockSize(identify), c.block);
  EXPECT_TRUE(bus.Accesses.empty()) << "over ports nothing is asked of the drive";
}

// In EightOfSixteen, word 59 is 0108h: bit 8 marks it valid and the low byte asks for 8, within
// the 16 of word 47, so the block is 8. AboveTheMost asks for 16 where the most is 8, and 010Ch
// asks for 12, which is no power of two, so both give 0.
INSTANTIATE_TEST_SUITE_P(Words, PioBlockSizeTest,
                         testing::Values(BlockWordsCase{"Sixteen", 0x8010, 0x0110, 16},
                                         BlockWordsCase{"EightOfSixteen", 0x8010, 0x0108, 8},
                                         BlockWordsCase{"One", 0x8001, 0x0101, 1},
                                         BlockWordsCase{"NotValid", 0x8010, 0x0010, 0},
                                         BlockWordsCase{"MultipleOff", 0x8010, 0x0100, 0},
                                         BlockWordsCase{"AboveTheMost", 0x8008, 0x0110, 0},
                                         BlockWordsCase{"NotAPowerOfTwo", 0x8010, 0x010C, 0},
                                         BlockWordsCase{"NoMost", 0x0010, 0x0110, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MultipleCase {
  const char* name;
  uint8_t multipleCount;
  uint8_t count;
  std::vector<int> blockWords;  // data words read after each data request
};

class AtaReadMultipleTest : public AtaTransferTest,
                            public testing::WithParamInterface<MultipleCase> {};

TEST_P(AtaReadMultipleTest, ReadsBlocksWithAShortLastOne) {
  const MultipleCase& c = GetParam();
  Drive.MultipleCount = c.multipleCount;
  Drive.MaxHead = 2;
  Drive.MaxSector = 32;
  At(0, 0, 1);
  SetStatus(0x58);
  bus.CountWords(0x1F0, 0);
  FillBuffer(0xEE);
  EXPECT_EQ(ReadMultiple(0, Buffer(), c.count), ResultOk);
  Log expected;
  // One data request serves a whole block, so the two status reads stand before each block and not
  // before each sector.
  for (int words : c.blockWords) {
    expected.push_back("inb 1F7=58 x2");
    expected.push_back("inw 1F0 x" + std::to_string(words));
  }
  Log log = bus.Compact();
  // Skips the drive register, the four address registers and the command, and compares what
  // follows the command.
  EXPECT_EQ(Log(log.begin() + 6, log.end()), expected);
  ExpectCountedWords(0, c.count * 512u, 0);
  ExpectZero(c.count * 512u);
  // With 64 sectors to a cylinder, 40 sectors end at cylinder 0, head 40 / 32 % 2 = 1, sector 40 %
  // 32 + 1 = 9. The 64 of WholeArea end at cylinder 1, head 0, sector 1.
  uint32_t next = c.count;  // sectors from (0, 0, 1)
  ExpectAddress(static_cast<uint16_t>(next / 64), static_cast<uint8_t>(next / 32 % 2),
                static_cast<uint8_t>(next % 32 + 1));
}

// Ten sectors in blocks of 3 make three blocks of 768 words and a last one of 256. A block size of
// 128 with 40 sectors makes a single block of 40 * 256 = 10240 words.
INSTANTIATE_TEST_SUITE_P(Transfers, AtaReadMultipleTest,
                         testing::Values(MultipleCase{"TwoFullBlocks", 4, 8, {1024, 1024}},
                                         MultipleCase{"ShortLastBlock", 4, 5, {1024, 256}},
                                         MultipleCase{"OnlyAShortBlock", 8, 3, {768}},
                                         MultipleCase{"BlocksOfOne", 1, 3, {256, 256, 256}},
                                         MultipleCase{
                                             "WholeArea", 16, 64, {4096, 4096, 4096, 4096}},
                                         MultipleCase{"BlockSizeAboveTheCount", 128, 40, {10240}},
                                         MultipleCase{"OddBlocks", 3, 10, {768, 768, 768, 256}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtaTransferTest, ReadMultipleWithoutIncrementReadsEveryBlockToOffsetZero) {
  Drive.IncrementMode = 0;
  // Six sectors in blocks of 4: the first block puts words 0 to 1023 in bytes 0 to 2047, then the
  // short block puts words 1024 to 1535 over the first 1024 bytes. Within a block sectors still
  // lie side by side; it is the next block that returns to offset 0.
  Drive.MultipleCount = 4;
  At(2, 0, 1);
  SetStatus(0x58);
  bus.CountWords(0x1F0, 0);
  FillBuffer(0xEE);
  EXPECT_EQ(ReadMultiple(0, Buffer(), 6), ResultOk);
  ExpectCountedWords(0, 1024, 1024);    // the short block's two sectors
  ExpectCountedWords(1024, 1024, 512);  // the rest of the first block
  ExpectZero(4 * 512);
  ExpectAddress(2, 0, 1);
}

// ---- Refusals: nothing reaches the drive ---------------------------------

struct RefusalCase {
  const char* name;
  uint8_t incrementMode;
  uint8_t multipleCount;
  size_t areaSize;
  Operation run;
};

class AtaTransferRefusalTest : public AtaTransferTest,
                               public testing::WithParamInterface<RefusalCase> {};

// The room needed depends on the mode. With increment on it is the whole count, so 65 sectors,
// 33280 bytes, do not fit in 32768. With increment off a read needs one sector, but READ MULTIPLE
// needs one block: 4 sectors, 2048 bytes, do not fit in 1024. Translate needs the whole count in
// either mode, since it steps its offset regardless.
TEST_P(AtaTransferRefusalTest, RefusesDataBeyondTheAreaBeforeTouchingTheDrive) {
  const RefusalCase& c = GetParam();
  Drive.IncrementMode = c.incrementMode;
  Drive.MultipleCount = c.multipleCount;
  At(1, 1, 1);
  SetStatus(0x58);
  FillBuffer(0xEE);
  EXPECT_EQ(c.run(std::span<uint8_t>(Drive.TransferBuffer, c.areaSize)), ResultRefused);
  EXPECT_TRUE(bus.Accesses.empty());
  // The area is cleared by operations that run, so the kept EEh shows that the check comes before
  // the clearing as well as before the first port access.
  EXPECT_EQ(Drive.TransferBuffer[0], 0xEE);
  ExpectAddress(1, 1, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AtaTransferRefusalTest,
    testing::Values(
        RefusalCase{"Read65", 1, 1, 32768, [](auto a) { return ReadSectors(0, a, 65); }},
        RefusalCase{"Write65", 1, 1, 32768, [](auto a) { return WriteSectors(0, a, 65); }},
        RefusalCase{"Translate65EvenWithoutIncrement", 0, 1, 32768,
                    [](auto a) { return TranslateSector(0, a, 65); }},
        RefusalCase{"ReadMultiple65", 1, 1, 32768, [](auto a) { return ReadMultiple(0, a, 65); }},
        RefusalCase{"ReadMultipleNoBlockSize", 1, 0, 32768,
                    [](auto a) { return ReadMultiple(0, a, 4); }},
        RefusalCase{"ReadMultipleBlockBeyondSmallArea", 0, 4, 1024,
                    [](auto a) { return ReadMultiple(0, a, 8); }},
        RefusalCase{"ReadIntoSmallArea", 1, 1, 1024, [](auto a) { return ReadSectors(0, a, 3); }},
        RefusalCase{"ReadSectorIntoPartOfOne", 0, 1, 511,
                    [](auto a) { return ReadSectors(0, a, 1); }},
        RefusalCase{"WriteFromSmallArea", 1, 1, 1024, [](auto a) { return WriteSectors(0, a, 3); }},
        RefusalCase{"FormatFromPartOfASector", 1, 1, 100,
                    [](auto a) { return FormatTrack(0, a, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refusals: 200 sectors pass through a 512-byte area, since each overwrites
// the last.
TEST_F(AtaTransferTest, WithoutIncrementAnyCountFitsOneSector) {
  Drive.IncrementMode = 0;
  SetStatus(0x58);
  EXPECT_EQ(ReadSectors(0, std::span<uint8_t>(Drive.TransferBuffer, 512), 200), ResultOk);
  EXPECT_EQ(DataReads(), 200 * 256);
}

// ---- Failures part way ---------------------------------------------------

TEST_F(AtaTransferTest, ReadFailingOnTheSecondSectorKeepsTheFirst) {
  At(0, 0, 1);
  ScriptStatus(0x58, 4);  // two set-up waits, the first data request
  SetStatus(0x51);
  SetError(0x40);
  bus.CountWords(0x1F0, 0);
  // The error register comes back as the result. The sector read before the failure stays in the
  // area and is counted off, so the address names the sector that failed.
  EXPECT_EQ(ReadSectors(0, Buffer(), 3), 0x0040);
  ExpectCountedWords(0, 512, 0);
  ExpectZero(512);
  ExpectAddress(0, 0, 2);
}

TEST_F(AtaTransferTest, ReadFailingWithoutAnErrorCodeIsStillAFailure) {
  At(0, 0, 1);
  ScriptStatus(0x58, 2);
  SetStatus(0x51);
  // An error register of 0 returned as it is would equal ResultOk, so this failure needs a value
  // of its own.
  SetError(0x00);
  EXPECT_EQ(ReadSectors(0, Buffer(), 1), ResultErrorWithoutCode);
  ExpectAddress(0, 0, 1);
}

TEST_F(AtaTransferTest, WriteFailingInItsIdleWaitCountsTheSectorOff) {
  Drive.TimeoutCount = 10;
  At(0, 0, 1);
  ScriptStatus(0x58, 2);  // the first data request
  SetStatus(0x51);        // the drive refuses the sector
  SetError(0x10);
  // The sector's data had already gone out when the idle wait failed, so it counts as sent and the
  // address moves to 2. That differs from a failed read, whose address stays on the failing
  // sector.
  EXPECT_EQ(WriteSectors(0, Buffer(), 3), 0x0010);
  EXPECT_EQ(DataWrites(), 256);
  // Two reads for the data request, 11 for an idle wait of 10 that the error bit keeps from
  // ending, and one in FailureResult.
  EXPECT_EQ(StatusReads(), 2 + 11 + 1);
  ExpectAddress(0, 0, 2);
}

TEST_F(AtaTransferTest, WriteFailingAtTheSecondDataRequestStopsBeforeItsData) {
  At(0, 0, 1);
  ScriptStatus(0x58, 3);  // first data request, first idle wait
  // Status 50h shows neither data request nor error, so the second request runs out as a timeout.
  // No data of the second sector may be sent, and the address stays on it.
  SetStatus(0x50);
  EXPECT_EQ(WriteSectors(0, Buffer(), 3), ResultTimeout);
  EXPECT_EQ(DataWrites(), 256);
  ExpectAddress(0, 0, 2);
}

TEST_F(AtaTransferTest, VerifyFailingOnTheSecondSectorStopsThere) {
  At(0, 0, 1);
  // One good status read passes the first sector, as verify waits once per sector, and the second
  // read meets the error.
  ScriptStatus(0x50, 1);
  SetStatus(0x51);
  SetError(0x40);
  EXPECT_EQ(VerifySectors(0, Buffer(), 4), 0x0040);
  ExpectAddress(0, 0, 2);
}

TEST_F(AtaTransferTest, ReadMultipleFailingOnTheSecondBlockKeepsTheFirst) {
  Drive.MultipleCount = 2;
  At(0, 0, 1);
  // Two status reads cover the first block's data request, as READ MULTIPLE has no set-up waits
  // before it. The failure then falls on the second block, and the address names its first sector,
  // 1 + 2 = 3.
  ScriptStatus(0x58, 2);
  SetStatus(0x51);
  SetError(0x40);
  bus.CountWords(0x1F0, 0);
  EXPECT_EQ(ReadMultiple(0, Buffer(), 4), 0x0040);
  ExpectCountedWords(0, 1024, 0);
  ExpectZero(1024);
  ExpectAddress(0, 0, 3);
}

struct FormatCase {
  const char* name;
  uint8_t head;
  uint16_t cylinder;
  uint8_t count;
  uint8_t headAfter;
  uint16_t cylinderAfter;
};

class AtaFormatTrackTest : public AtaTransferTest,
                           public testing::WithParamInterface<FormatCase> {};

// Format moves by track: the head goes up by one, and on reaching 2 returns to 0 with the next
// cylinder, while the sector stays at 9. Three passes from cylinder 5 head 0 go to head 1, then
// cylinder 6 head 0, then cylinder 6 head 1. Head 3 goes to 4 without a wrap, and cylinder 65535
// wraps to 0 in its 16 bits.
TEST_P(AtaFormatTrackTest, StepsTheHeadAndWrapsAtTwo) {
  const FormatCase& c = GetParam();
  Drive.MaxHead = 4;  // not used by format
  At(c.cylinder, c.head, 9);
  SetStatus(0x58);
  EXPECT_EQ(FormatTrack(0, Buffer(), c.count), ResultOk);
  ExpectAddress(c.cylinderAfter, c.headAfter, 9);
  EXPECT_EQ(bus.Count(true, 0x1F7), 1) << "the command goes out once";
  EXPECT_EQ(bus.Count(true, 0x1F3), 0) << "register 3 is not written";
}

INSTANTIATE_TEST_SUITE_P(Transfers, AtaFormatTrackTest,
                         testing::Values(FormatCase{"HeadZero", 0, 5, 1, 1, 5},
                                         FormatCase{"HeadOneWraps", 1, 5, 1, 0, 6},
                                         FormatCase{"ThreePasses", 0, 5, 3, 1, 6},
                                         FormatCase{"CylinderWraps", 1, 65535, 1, 0, 0},
                                         FormatCase{"HeadAboveTwoClimbs", 3, 5, 1, 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtaTransferTest, FormatStillMovesTheHeadWithIncrementOff) {
  // Increment off holds the address for reads and writes, but format steps regardless: head 1
  // wraps to 0 and cylinder 8 becomes 9.
  Drive.IncrementMode = 0;
  At(8, 1, 9);
  SetStatus(0x58);
  EXPECT_EQ(FormatTrack(0, Buffer(), 1), ResultOk);
  ExpectAddress(9, 0, 9);
}

TEST_F(AtaTransferTest, FormatOfTwoOnADriveDoneAfterOneSectorTimesOut) {
  At(0, 0, 1);
  ScriptStatus(0x58, 3);  // data request and idle of the first pass
  SetStatus(0x50);        // no second data request, no error
  EXPECT_EQ(FormatTrack(0, Buffer(), 2), ResultTimeout);
  EXPECT_EQ(DataWrites(), 256);
  // One step of the head for the one pass that sent its data; the pass that timed out waiting for
  // a data request adds none.
  ExpectAddress(0, 1, 1);
}

TEST_F(AtaTransferTest, FormatFailingInItsIdleWaitStillMovesTheHead) {
  At(0, 1, 1);
  // The two good reads pass the data request, so the error meets the idle wait. As in a write, the
  // pass counts once its data is out: head 1 wraps and the cylinder goes up although the result is
  // a failure.
  ScriptStatus(0x58, 2);
  SetStatus(0x51);
  SetError(0x04);
  EXPECT_EQ(FormatTrack(0, Buffer(), 3), 0x0004);
  EXPECT_EQ(DataWrites(), 256);
  ExpectAddress(1, 0, 1);
}

TEST_F(AtaTransferTest, EraseFailureGivesTheErrorRegister) {
  SetStatus(0x51);
  SetError(0x10);
  EXPECT_EQ(EraseSectors(0, Buffer(), 0, 0, 1, 1), 0x0010);
}

}  // namespace

// ---- LBA addressing -------------------------------------------------------

namespace {
// Fills in the IDENTIFY data kept for the drive, from which the 48-bit support is judged. In word
// 83 the high byte 44h sets bit 14 with bit 15 clear, which marks the words valid, and bit 10, the
// 48-bit set. In word 86 the 04h is bit 10 again.
void Show48BitSet(uint8_t drive) {
  uint8_t* slot = Drive.IdentifyTable[drive];
  slot[2 * 83] = 0x00;
  slot[2 * 83 + 1] = 0x44;  // words 82-84 valid, 48-bit set supported
  slot[2 * 86 + 1] = 0x04;  // and enabled
}

struct LbaCase {
  const char* name;
  uint64_t lba;
  bool lba48;  // the drive's IDENTIFY data show the 48-bit set
  uint16_t result;
  Log log;
  uint64_t after;  // Drive.Lba afterwards
};

class AtaLbaTest : public AtaTransferTest, public testing::WithParamInterface<LbaCase> {};

// Two sectors on drive 1: 28-bit below 0FFFFFFFh, the register pairs from
// there on, and nothing at all where the drive cannot be reached.
TEST_P(AtaLbaTest, VerifyWritesTheAddressOfTheMode) {
  const LbaCase& c = GetParam();
  Drive.LbaMode = 1;
  Drive.Lba = c.lba;
  // Fills the slot of drive 1, the drive the command goes to; support is looked up per drive.
  if (c.lba48) Show48BitSet(1);
  SetStatus(0x58);
  EXPECT_EQ(VerifySectors(1, Buffer(), 2), c.result);
  EXPECT_EQ(bus.Compact(), c.log);
  EXPECT_EQ(Drive.Lba, c.after);
}

// Two sectors from 0FFFFFFDh end at 0FFFFFFEh and stay 28-bit; from 0FFFFFFEh they touch 0FFFFFFFh
// and need the 48-bit form. There the high halves go out first: for BA9876543210h they are 76h,
// 98h and BAh, then 10h, 32h and 54h. The drive register holds address bits 24 to 27 in 28-bit
// form, FAh for 0ABCDEF1h, and none in the other. Refused cases leave Drive.Lba as it was.
INSTANTIATE_TEST_SUITE_P(
    Modes, AtaLbaTest,
    testing::Values(LbaCase{"Lba28",
                            0x0ABCDEF1,
                            false,
                            ResultOk,
                            {"outb 1F6=FA", "outb 1F2=02", "outb 1F3=F1", "outb 1F4=DE",
                             "outb 1F5=BC", "outb 1F7=40", "inb 1F7=58 x2"},
                            0x0ABCDEF3},
                    LbaCase{"LastTwoOf28Bits",
                            0x0FFFFFFD,
                            false,
                            ResultOk,
                            {"outb 1F6=FF", "outb 1F2=02", "outb 1F3=FD", "outb 1F4=FF",
                             "outb 1F5=FF", "outb 1F7=40", "inb 1F7=58 x2"},
                            0x0FFFFFFF},
                    LbaCase{"AcrossThe28BitEnd",
                            0x0FFFFFFE,
                            true,
                            ResultOk,
                            {"outb 1F6=F0", "outb 1F2=00", "outb 1F3=0F", "outb 1F4=00",
                             "outb 1F5=00", "outb 1F2=02", "outb 1F3=FE", "outb 1F4=FF",
                             "outb 1F5=FF", "outb 1F7=42", "inb 1F7=58 x2"},
                            0x10000000},
                    LbaCase{"Lba48",
                            0xBA9876543210,
                            true,
                            ResultOk,
                            {"outb 1F6=F0", "outb 1F2=00", "outb 1F3=76", "outb 1F4=98",
                             "outb 1F5=BA", "outb 1F2=02", "outb 1F3=10", "outb 1F4=32",
                             "outb 1F5=54", "outb 1F7=42", "inb 1F7=58 x2"},
                            0xBA9876543212},
                    LbaCase{"No48BitSet", 0x0FFFFFFE, false, ResultRefused, {}, 0x0FFFFFFE},
                    LbaCase{
                        "Beyond48Bits", 0xFFFFFFFFFFFF, true, ResultRefused, {}, 0xFFFFFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtaTransferTest, LbaCommandsWithoutA48BitFormStopAtThe28BitEnd) {
  Drive.LbaMode = 1;
  // The drive does show the 48-bit set, so the refusals come from the commands, which have no form
  // that uses it.
  Show48BitSet(0);
  SetStatus(0x58);
  Drive.Lba = 0x0FFFFFFF;
  FillBuffer(0xAB);
  EXPECT_EQ(TranslateSector(0, Buffer(), 1), ResultRefused);
  EXPECT_EQ(EraseSectorsAt(0, Buffer(), 0x0FFFFFFF, 1), ResultRefused);
  EXPECT_TRUE(bus.Accesses.empty());
  // Refused before anything changes: the buffer too.
  EXPECT_TRUE(std::all_of(Drive.TransferBuffer, Drive.TransferBuffer + kTransferBufferSize,
                          [](uint8_t b) { return b == 0xAB; }));
  // One sector lower is the last address these commands reach. The drive register becomes EFh, E0h
  // with address bits 24 to 27.
  EXPECT_EQ(EraseSectorsAt(0, Buffer(), 0x0FFFFFFE, 1), ResultOk);
  EXPECT_EQ(bus.Compact(), (Log{"outb 1F6=EF", "outb 1F2=01", "outb 1F3=FE", "outb 1F4=FF",
                                "outb 1F5=FF", "outb 1F7=C0", "inb 1F7=58"}));
}

TEST_F(AtaTransferTest, LbaReadAndWriteUseTheirExtCommands) {
  Drive.LbaMode = 1;
  Show48BitSet(0);
  SetStatus(0x58);
  // Needed by the READ MULTIPLE entry, which is refused with a block size of 0.
  Drive.MultipleCount = 1;
  for (const auto& [run, code] : std::vector<std::pair<std::function<uint16_t()>, std::string>>{
           {[this] { return ReadSectors(0, Buffer(), 1); }, "outb 1F7=24"},
           {[this] { return ReadMultiple(0, Buffer(), 1); }, "outb 1F7=29"},
           {[this] { return WriteSectors(0, Buffer(), 1); }, "outb 1F7=34"}}) {
    // Log and address are reset for each command, since the one before has filled the log and
    // moved Drive.Lba on by one.
    bus.Accesses.clear();
    Drive.Lba = 0x123456789A;
    EXPECT_EQ(run(), ResultOk) << code;
    // The register writes up to the command, whatever waits lie between.
    Log writes;
    for (const std::string& entry : bus.Compact()) {
      // The prefix keeps byte writes and so drops status reads. Stopping at the command leaves out
      // what follows it, so the three commands share one expected list apart from its last entry.
      if (entry.rfind("outb ", 0) == 0) writes.push_back(entry);
      if (entry.rfind("outb 1F7=", 0) == 0) break;
    }
    // Address 123456789Ah splits into the high halves 34h, 12h and 00h, written first with a high
    // count of 00h, and the low halves 9Ah, 78h and 56h, written after the count of 01h.
    EXPECT_EQ(writes,
              (Log{"outb 1F6=E0", "outb 1F2=00", "outb 1F3=34", "outb 1F4=12", "outb 1F5=00",
                   "outb 1F2=01", "outb 1F3=9A", "outb 1F4=78", "outb 1F5=56", code}));
    EXPECT_EQ(Drive.Lba, 0x123456789Bu) << code;
  }
}
}  // namespace
