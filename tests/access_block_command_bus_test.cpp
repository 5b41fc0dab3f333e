// The block-command bus against a fake BlockDevice: which block calls each
// ATA command becomes, the registers and status it leaves, the IDENTIFY block
// made from the device's identity, the narrowing of a failing command to its
// first failing sector, lost commands, changes of the card, and the one line
// for every ATA command the reader does not pass.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "access/block_command_port_bus.h"
#include "standard/ata_codes.h"
#include "standard/identify_words.h"

namespace {

// Offsets from here as the tests use them: 0 data, 1 error, 2 count, 3 to 5 address, 6 device and
// head, 7 status when read and command when written.
constexpr uint16_t kBase = BlockCommandPortBus::kBase;

// A device of 5000 sectors whose sector n holds n in its first bytes; some
// sectors fail (any request over them), some requests get no answer.
class FakeBlockDevice final : public BlockDevice {
 public:
  // 5000 fits in the two bytes that Read stamps, so no two sectors of this device read back alike.
  BlockIdentity Id{"ACME", "CARD READER", "1.2", "SER42", 5000, 512};
  // Entries stay, so a listed sector fails again on every retry, unlike one in Lost.
  std::set<uint64_t> Failing;
  std::set<uint64_t> Lost;  // a request starting here gets no answer once
  bool ChangeNext = false;  // the next call gets a UNIT ATTENTION
  // Only Sectors decides whether this is used, so a test must fill in the other fields as well.
  BlockIdentity After;      // the identity after a change (Sectors 0: the same)
  // Only Identify looks at this; a test sets ChangeNext too, so that a read makes the bus ask for
  // the identity.
  bool NoCard = false;
  uint32_t Most = 64;
  // Calls in order, each ending in a space; tests compare the whole string, which pins the order
  // and number of calls as well as their ranges.
  std::string Log;
  std::map<uint64_t, std::vector<uint8_t>> Written;

  BlockResult Identify(BlockIdentity& identity) override {
    Log += "identify ";
    if (NoCard) return {BlockOutcome::NotReady, 0, "NOT READY, 3Ah/00h"};
    // The new identity replaces Id for good, so later calls keep reporting the changed card.
    if (After.Sectors != 0) Id = After;
    identity = Id;
    return {};
  }
  BlockResult Read(uint64_t lba, uint32_t count, std::span<uint8_t> data) override {
    // Logged before Early can end the call, so requests that fail show up too.
    Log += "R" + std::to_string(lba) + "+" + std::to_string(count) + " ";
    if (BlockResult early; Early(lba, count, early)) return early;
    for (uint32_t i = 0; i < count; ++i) {
      // Low byte first: sector 1005 is 03EDh and is stored as EDh, 03h. ReadData joins the two
      // again.
      data[i * 512] = static_cast<uint8_t>(lba + i);
      data[i * 512 + 1] = static_cast<uint8_t>((lba + i) >> 8);
    }
    return {};
  }
  BlockResult Write(uint64_t lba, uint32_t count, std::span<const uint8_t> data) override {
    Log += "W" + std::to_string(lba) + "+" + std::to_string(count) + " ";
    if (BlockResult early; Early(lba, count, early)) return early;
    for (uint32_t i = 0; i < count; ++i)
      Written[lba + i].assign(data.begin() + i * 512, data.begin() + (i + 1) * 512);
    return {};
  }
  BlockResult Flush() override {
    Log += "flush ";
    return {};
  }
  BlockResult TestReady() override {
    Log += "tur ";
    return {};
  }
  uint32_t MostSectors() override { return Most; }
  const char* Way() const override { return "SCSI"; }

 private:
  // Decides whether a request ends early, and fills result only when it returns true. A pending
  // change comes before a lost answer, and that before a failing sector.
  bool Early(uint64_t lba, uint32_t count, BlockResult& result) {
    if (ChangeNext) {
      // Cleared before returning, so the bus's repeat of the command gets through.
      ChangeNext = false;
      result = {BlockOutcome::Changed, 0, "UNIT ATTENTION, 28h/00h"};
      return true;
    }
    // erase gives the number of entries removed, so the check also uses the entry up. Only the
    // starting sector counts: 200 is hit by a read from 200, not by one from 199 that runs over
    // it.
    if (Lost.erase(lba) != 0) {
      result = {BlockOutcome::Lost, 15300, "no answer within the 7.0 s asked"};
      return true;
    }
    for (uint64_t s = lba; s < lba + count; ++s) {
      if (Failing.count(s) != 0) {
        // As a reader does: the whole request fails.
        result = {BlockOutcome::MediumError, 0, "ABORTED COMMAND, 00h/06h"};
        return true;
      }
    }
    return false;
  }
};

// Puts a bus over a fresh fake device for each test. Tests set faults through device_, drive the
// bus by its registers, and then compare the device's log, the registers and the notices.
class BlockBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto device = std::make_unique<FakeBlockDevice>();
    // Taken before the move below, which leaves the local pointer empty. The bus owns the device,
    // so device_ is good only while bus_ lives.
    device_ = device.get();
    bus_ = std::make_unique<BlockCommandPortBus>(std::move(device));
    bus_->SetNotice([this](const std::string& line) { notices_.push_back(line); });
    // The bus has to learn the card's identity before commands run; the log is then emptied so
    // that tests see only their own calls.
    ASSERT_EQ(bus_->IdentifyDrive(0).Outcome, BlockOutcome::Done);
    device_->Log.clear();
  }
  // Writes the task file (the high halves first for a 48-bit command) and
  // the command, as the drive operations do.
  void Issue(uint8_t code, uint64_t lba, uint32_t count, bool lba48 = false) {
    // For a 48-bit command each register takes two writes, and the earlier one becomes the high
    // half. Swapping the two groups would swap the halves of the address and count.
    if (lba48) {
      bus_->OutByte(kBase + 2, static_cast<uint8_t>(count >> 8));
      bus_->OutByte(kBase + 3, static_cast<uint8_t>(lba >> 24));
      bus_->OutByte(kBase + 4, static_cast<uint8_t>(lba >> 32));
      bus_->OutByte(kBase + 5, static_cast<uint8_t>(lba >> 40));
    }
    bus_->OutByte(kBase + 2, static_cast<uint8_t>(count));
    bus_->OutByte(kBase + 3, static_cast<uint8_t>(lba));
    bus_->OutByte(kBase + 4, static_cast<uint8_t>(lba >> 8));
    bus_->OutByte(kBase + 5, static_cast<uint8_t>(lba >> 16));
    // E0h selects LBA addressing. A 28-bit command carries address bits 24 to 27 in the low four
    // bits; a 48-bit one has already sent them through register 3.
    bus_->OutByte(kBase + 6, static_cast<uint8_t>(0xE0 | (lba48 ? 0 : (lba >> 24) & 0x0F)));
    // Last, because writing the command register starts the command with whatever the others hold.
    bus_->OutByte(kBase + 7, code);
  }
  void IssueChs(uint8_t code, uint16_t cylinder, uint8_t head, uint8_t sector, uint8_t count) {
    bus_->OutByte(kBase + 2, count);
    bus_->OutByte(kBase + 3, sector);
    bus_->OutByte(kBase + 4, static_cast<uint8_t>(cylinder));
    bus_->OutByte(kBase + 5, static_cast<uint8_t>(cylinder >> 8));
    // A0h leaves the LBA bit clear, so the registers are taken as cylinder, head and sector.
    bus_->OutByte(kBase + 6, static_cast<uint8_t>(0xA0 | head));
    bus_->OutByte(kBase + 7, code);
  }
  // Reads sectors while the bus shows DRQ; the first two bytes of each.
  std::vector<unsigned> ReadData() {
    std::vector<unsigned> firsts;
    // A refused command never raises DRQ, so the result is then empty rather than an error.
    while ((bus_->InByte(kBase + 7) & StatusDRQ) != 0) {
      uint8_t sector[512];
      bus_->InWords(kBase, sector, 256);
      firsts.push_back(sector[0] | sector[1] << 8);
    }
    return firsts;
  }
  // Joins the low four bits of the device register with the three address registers. These 28 bits
  // are enough for the 5000-sector device, after 48-bit commands too.
  uint32_t Lba28Shown() {
    return static_cast<uint32_t>(bus_->InByte(kBase + 6) & 0x0F) << 24 |
           bus_->InByte(kBase + 5) << 16 | bus_->InByte(kBase + 4) << 8 | bus_->InByte(kBase + 3);
  }
  uint8_t Status() { return bus_->InByte(kBase + 7); }
  uint8_t Error() { return bus_->InByte(kBase + 1); }
  std::unique_ptr<BlockCommandPortBus> bus_;
  FakeBlockDevice* device_ = nullptr;
  std::vector<std::string> notices_;
};

TEST_F(BlockBusTest, EachAtaCommandBecomesItsBlockCalls) {
  struct Case {
    const char* What;
    uint8_t Code;
    uint64_t Lba;
    uint32_t Count;
    bool Lba48;
    const char* Log;
    size_t Sectors;  // data the tool reads
  } cases[] = {
      {"READ SECTORS, count 0 is 256, split by the most a request takes", kReadSectors, 100, 0,
       false, "R100+64 R164+64 R228+64 R292+64 ", 256},
      {"READ SECTORS EXT", kReadSectorsExt, 4000, 3, true, "R4000+3 ", 3},
      {"READ DMA without an area is refused", kReadDma, 10, 2, false, "", 0},
      {"READ VERIFY reads and drops the data", kReadVerify, 7, 5, false, "R7+5 ", 0},
      {"READ VERIFY EXT", kReadVerifyExt, 4990, 10, true, "R4990+10 ", 0},
      {"READ MULTIPLE without SET MULTIPLE is aborted", kReadMultiple, 0, 4, false, "", 0},
      {"FLUSH CACHE", 0xE7, 0, 0, false, "flush ", 0},
      {"FLUSH CACHE EXT", 0xEA, 0, 0, false, "flush ", 0},
  };
  // The cases share one bus, so their order matters: a case that set a DMA area or a multiple
  // count would change what the refused ones after it do.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    device_->Log.clear();
    Issue(c.Code, c.Lba, c.Count, c.Lba48);
    const std::vector<unsigned> firsts = ReadData();
    EXPECT_EQ(device_->Log, c.Log);
    // Stops here on a wrong count, before the data is compared.
    ASSERT_EQ(firsts.size(), c.Sectors);
    for (size_t i = 0; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], (c.Lba + i) & 0xFFFF);
  }
}

TEST_F(BlockBusTest, AGoodReadLeavesTheLastSectorAndCountZero) {
  Issue(kReadSectors, 300, 4);
  // The data is taken first: DRQ stays up until the last sector has been read, and the status
  // below expects it down.
  EXPECT_EQ(ReadData().size(), 4u);
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  EXPECT_EQ(Lba28Shown(), 303u);
  EXPECT_EQ(bus_->InByte(kBase + 2), 0);
}

TEST_F(BlockBusTest, WritesTakeTheDataThenOneWrite) {
  Issue(kWriteSectors, 20, 2);
  EXPECT_EQ(device_->Log, "") << "nothing is written before the data";
  EXPECT_NE(Status() & StatusDRQ, 0);
  uint8_t data[1024];
  // The first sector is all 7 and the second all 8, so swapped or shifted sectors would show.
  for (int i = 0; i < 1024; ++i) data[i] = static_cast<uint8_t>(i / 512 + 7);
  // 512 words are 1024 bytes, both sectors in one transfer.
  bus_->OutWords(kBase, data, 512);
  EXPECT_EQ(device_->Log, "W20+2 ");
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  EXPECT_EQ(device_->Written[20][0], 7);
  EXPECT_EQ(device_->Written[21][511], 8);
}

TEST_F(BlockBusTest, DmaMovesTheAreaInOneCommand) {
  // The area must match the command exactly: 3 sectors are 1536 bytes.
  std::vector<uint8_t> area(3 * 512);
  ASSERT_TRUE(bus_->SetDmaArea(area));
  Issue(kReadDma, 50, 3);
  EXPECT_EQ(device_->Log, "R50+3 ");
  // Byte 512 opens the second sector, which is 50 + 1.
  EXPECT_EQ(area[512], 51);
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  std::vector<uint8_t> small(512);
  // Setting the area succeeds by itself; the mismatch of 512 against 1536 bytes appears only when
  // the command names its count.
  ASSERT_TRUE(bus_->SetDmaArea(small));
  Issue(kWriteDma, 50, 3);
  EXPECT_NE(Status() & StatusERR, 0) << "an area of the wrong size is refused";
  EXPECT_EQ(device_->Log, "R50+3 ");
}

// A request fails whole for one sector in it: one-sector reads find it, the
// sectors before it arrive, and the registers name it with the sectors left.
TEST_F(BlockBusTest, AFailingReadIsNarrowedToItsFirstFailingSector) {
  // With two bad sectors in the range, only the first may be reported, and the single reads must
  // stop there.
  device_->Failing = {1005, 1007};
  Issue(kReadSectors, 1000, 10);
  EXPECT_EQ(device_->Log, "R1000+10 R1000+1 R1001+1 R1002+1 R1003+1 R1004+1 R1005+1 ");
  const std::vector<unsigned> firsts = ReadData();
  EXPECT_EQ(firsts, (std::vector<unsigned>{1000, 1001, 1002, 1003, 1004}));
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC | StatusERR);
  EXPECT_EQ(Error(), ErrorUNC);
  EXPECT_EQ(Lba28Shown(), 1005u);
  // Of 10 sectors 5 arrived, so 5 are left, the failing one included.
  EXPECT_EQ(bus_->InByte(kBase + 2), 5);
  // READ VERIFY fails where a read fails, in 48-bit form too.
  device_->Log.clear();
  // Sectors 1006 to 1009 leave out 1005, so 1007 is now the first to fail.
  Issue(kReadVerifyExt, 1006, 4, true);
  EXPECT_EQ(Error(), ErrorUNC);
  EXPECT_EQ(Lba28Shown(), 1007u);
  EXPECT_EQ(device_->Log, "R1006+4 R1006+1 R1007+1 ");
}

TEST_F(BlockBusTest, PastTheLastSectorIsAnAddressError) {
  // Asks for 4998 to 5001, but the last sector is 4999. The two that exist are still delivered,
  // and 5000 is named as the first bad address.
  Issue(kReadSectors, 4998, 4);
  EXPECT_EQ(ReadData().size(), 2u);
  EXPECT_EQ(Error(), ErrorIDNF);
  EXPECT_EQ(Lba28Shown(), 5000u);
  EXPECT_EQ(device_->Log, "R4998+2 ");
}

TEST_F(BlockBusTest, ALostCommandSaysSoOnceAsksTestUnitReadyAndNamesNoSector) {
  device_->Lost = {200};
  Issue(kReadSectors, 200, 8);
  EXPECT_EQ(device_->Log, "R200+8 tur ");
  EXPECT_TRUE(ReadData().empty());
  // ERR without DRDY and DSC, with FFh as the error, keeps this apart from a defective sector,
  // which shows ErrorUNC with both bits set.
  EXPECT_EQ(Status(), StatusERR);
  EXPECT_EQ(Error(), 0xFF);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0],
            "READ SECTORS (20h) at sector 200 got no answer (no answer within the 7.0 s asked): "
            "it says nothing of the card's sectors; the reader answers again");
  EXPECT_FALSE(bus_->DriveGone(0));
  Issue(kReadSectors, 200, 8);
  EXPECT_EQ(ReadData().size(), 8u) << "the next command goes on";
}

TEST_F(BlockBusTest, TheSameCardAfterAChangeGetsTheCommandAgain) {
  device_->ChangeNext = true;
  Issue(kReadSectors, 10, 1);
  // The first read meets the change, the identity proves to be the same card, and the read is sent
  // once more.
  EXPECT_EQ(device_->Log, "R10+1 identify R10+1 ");
  EXPECT_EQ(ReadData(), std::vector<unsigned>{10});
  EXPECT_FALSE(bus_->DriveGone(0));
}

TEST_F(BlockBusTest, AnotherCardEndsEveryCommandAsGone) {
  device_->ChangeNext = true;
  // Everything but the size is copied, so the capacity alone must be enough to tell the cards
  // apart.
  device_->After = device_->Id;
  device_->After.Sectors = 8000;
  Issue(kReadSectors, 10, 1);
  EXPECT_TRUE(ReadData().empty());
  EXPECT_TRUE(bus_->DriveGone(0));
  EXPECT_TRUE(bus_->CardChanged(0));
  EXPECT_TRUE(bus_->SelectedDriveGone());
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(),
            "Another card is in the reader (8000 sectors, the card of this run has 5000): "
            "nothing more is sent to it");
  // Drops the first read and the identify, so that the log can prove the second command sent
  // nothing.
  device_->Log.clear();
  Issue(kReadSectors, 10, 1);
  EXPECT_EQ(device_->Log, "") << "nothing more reaches the new card";
}

TEST_F(BlockBusTest, OtherAtaCommandsEndAbortedWithOneLineForTheRun) {
  // The cast gives 0xE0 the type of the other codes; a braced list of mixed types would not
  // compile here.
  for (const uint8_t code : {kSetFeatures, uint8_t{0xE0}, kEraseSectors, kExecuteDiagnostics,
                             kTranslateSector, kFormatTrack, kRequestExtendedError}) {
    SCOPED_TRACE(code);
    Issue(code, 0, 1);
    EXPECT_EQ(Status(), StatusDRDY | StatusDSC | StatusERR);
    EXPECT_EQ(Error(), ErrorABRT);
    EXPECT_FALSE(bus_->InByte(kBase + 7) & StatusDRQ);
  }
  EXPECT_EQ(device_->Log, "");
  // Seven refused commands, yet a single notice for all of them.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("the reader passes no ATA command"), std::string::npos);
}

TEST_F(BlockBusTest, IdentifyIsMadeFromTheReadersIdentity) {
  Issue(kIdentify, 0, 1);
  uint8_t block[512];
  ASSERT_NE(Status() & StatusDRQ, 0);
  bus_->InWords(kBase, block, 256);
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  // IDENTIFY text holds the first character of each pair in the word's high byte and is padded
  // with blanks.
  auto text = [&](int first, int words) {
    std::string s;
    for (int w = first; w < first + words; ++w) {
      s += static_cast<char>(IdentifyWord(block, w) >> 8);
      s += static_cast<char>(IdentifyWord(block, w) & 0xFF);
    }
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(text(27, 20), "ACME CARD READER");
  EXPECT_EQ(text(10, 10), "SER42");
  EXPECT_EQ(text(23, 4), "1.2");
  EXPECT_EQ(IdentifyLbaSectors(block), 5000u);
  EXPECT_FALSE(IdentifyHasLba48(block));
  // 5000 sectors: 63 a track, 1 head keeps the cylinders within 1,024.
  EXPECT_EQ(IdentifyWord(block, 1), 79);
  // The 79 cylinders are 5000 / (1 * 63) rounded down: 79 * 63 = 4977, so 23 sectors lie outside
  // this geometry.
  EXPECT_EQ(IdentifyWord(block, 3), 1);
  EXPECT_EQ(IdentifyWord(block, 6), 63);
}

TEST_F(BlockBusTest, BeyondTwoTo28SectorsIdentifyHasThe48BitWords) {
  auto device = std::make_unique<FakeBlockDevice>();
  // Just above 2^32, so a count cut to 32 bits would come out as 5. It is set before the bus
  // exists, hence a bus of the test's own.
  device->Id.Sectors = (uint64_t{1} << 32) + 5;
  BlockCommandPortBus bus(std::move(device));
  ASSERT_EQ(bus.IdentifyDrive(0).Outcome, BlockOutcome::Done);
  bus.OutByte(kBase + 6, 0xA0);
  bus.OutByte(kBase + 7, kIdentify);
  uint8_t block[512];
  bus.InWords(kBase, block, 256);
  EXPECT_TRUE(IdentifyHasLba48(block));
  EXPECT_EQ(IdentifyLba48Count(block), (uint64_t{1} << 32) + 5);
  // The 28-bit count stops at its highest value, 2^28 - 1, when the card is larger.
  EXPECT_EQ(IdentifyWord(block, 60) | IdentifyWord(block, 61) << 16, 0x0FFFFFFF);
  EXPECT_EQ(IdentifyWord(block, 1), 16383);
  EXPECT_EQ(IdentifyWord(block, 3), 16);
}

TEST_F(BlockBusTest, SetMultipleAndTheTranslationAreKeptByTheBus) {
  Issue(kSetMultiple, 0, 3);
  EXPECT_EQ(Error(), ErrorABRT) << "not a power of two";
  Issue(kSetMultiple, 0, 8);
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  // 16 sectors make two blocks of the 8 set above; this command is refused while no multiple count
  // is set.
  Issue(kReadMultiple, 64, 16);
  EXPECT_EQ(ReadData().size(), 16u);
  // INITIALIZE DEVICE PARAMETERS: 4 heads (device 3), 10 sectors a track.
  bus_->OutByte(kBase + 2, 10);
  // The low four bits give the highest head number, not the count: 3 means heads 0 to 3.
  bus_->OutByte(kBase + 6, 0xA3);
  bus_->OutByte(kBase + 7, kInitParameters);
  EXPECT_EQ(Status(), StatusDRDY | StatusDSC);
  device_->Log.clear();
  IssueChs(kReadSectors, 2, 1, 3, 1);  // (2*4+1)*10+2 = 92
  EXPECT_EQ(device_->Log, "R92+1 ");
  EXPECT_EQ(ReadData(), std::vector<unsigned>{92});
  // Sectors count from 1, so 10 is the last valid one on this track.
  IssueChs(kReadSectors, 0, 0, 11, 1);
  EXPECT_EQ(Error(), ErrorIDNF) << "sector 11 of a 10-sector track";
  // The CHS registers after a read name the last sector.
  IssueChs(kReadSectors, 0, 3, 10, 2);  // 39, 40 = cylinder 1 head 0 sector 1
  EXPECT_EQ(ReadData().size(), 2u);
  EXPECT_EQ(bus_->InByte(kBase + 3), 1);
  EXPECT_EQ(bus_->InByte(kBase + 4), 1);
  EXPECT_EQ(bus_->InByte(kBase + 6) & 0x0F, 0);
  // IDENTIFY shows both.
  Issue(kIdentify, 0, 1);
  uint8_t block[512];
  bus_->InWords(kBase, block, 256);
  // The low byte is the multiple count of 8, and bit 8 marks it as valid.
  EXPECT_EQ(IdentifyWord(block, 59), 0x0108);
  EXPECT_EQ(IdentifyWord(block, 55), 4);
  EXPECT_EQ(IdentifyWord(block, 56), 10);
  // 5000 sectors / (4 heads * 10 sectors) = 125 cylinders.
  EXPECT_EQ(IdentifyWord(block, 54), 125);
}

TEST_F(BlockBusTest, ACardTakenOutIsGone) {
  // Both flags are needed: the change makes the bus ask for the identity, and NoCard makes that
  // call fail.
  device_->ChangeNext = true;
  device_->NoCard = true;
  Issue(kReadSectors, 10, 1);
  EXPECT_TRUE(bus_->DriveGone(0));
  // Gone but not changed: this is what separates an empty reader from one holding another card.
  EXPECT_FALSE(bus_->CardChanged(0));
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(),
            "The card was taken out of the reader (NOT READY, 3Ah/00h): nothing more is sent to "
            "it");
}

}  // namespace
