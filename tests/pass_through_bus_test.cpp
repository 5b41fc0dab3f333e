// The drive operations, unchanged, over the pass-through port bus: against
// the emulated drive behind an emulated libata, and against recorded replies
// where the emulated drive cannot give them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_cdb.h"
#include "access/pass_through_port_bus.h"
#include "access/pass_through_setup.h"
#include "drive/control.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "emu/libata_endpoint.h"
#include "support/emu_fixture.h"

namespace {

using emutest::TempFolder;

// Runs the drive operations through a PassThroughPortBus over an emulated libata, on an image of
// 20 x 4 x 16 = 1280 sectors in a temporary folder. The tests call Start themselves because host
// and faults differ, and may call it again. The port bus and Tool are shared by the whole program,
// so Start sets them up anew and TearDown takes the bus out.
class PassThroughBusTest : public ::testing::Test {
 protected:
  void Start(EmulatedHost host = EmulatedHost::Piix, const std::string& faults = "") {
    // The shared pointer is cleared before the bus behind it is destroyed. The old bus and its
    // endpoint go before a new endpoint is made on the same card.img.
    SetPortBus(nullptr);
    bus_.reset();
    notices_.clear();
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File("card.img");
    drive.Cylinders = 20;
    drive.Heads = 4;
    drive.Sectors = 16;
    if (!faults.empty()) {
      folder_.Write("faults.txt", faults);
      drive.FaultsPath = folder_.File("faults.txt");
    }
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(drive, host, error);
    ASSERT_NE(endpoint, nullptr) << error;
    // Taken before the bus becomes the owner. The tests steer and question the endpoint through
    // this pointer, which is valid only as long as bus_ holds that endpoint.
    endpoint_ = endpoint.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetNotice([this](const std::string& line) { notices_.push_back(line); });
    bus_->SetTimeoutSource([] { return int64_t{Tool.TimeoutCount}; });
    // Comes before the assignments to Tool, so whatever it resets, the values set here stand.
    ResetToolState();
    Tool.Access = DriveAccess::Ports;
    Tool.ControlRegister = 0x206;
    SetPortBus(bus_.get());
    SetSocketServicesDriver(nullptr);
    // Must agree with drive.Heads and drive.Sectors above, or the tool would step through a
    // different geometry than the image has.
    Tool.MaxHead = 4;
    Tool.MaxSector = 16;
  }
  void TearDown() override {
    SetPortBus(nullptr);
    bus_.reset();
  }
  std::span<uint8_t> Area() { return {Tool.TransferBuffer, size_t{kTransferBufferSize}}; }
  // Reads the file anew on each call, past the bus and the tool's buffer, so it shows what reached
  // the emulated disk.
  std::vector<uint8_t> Image() {
    std::ifstream in(folder_.File("card.img"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sets where the next operation starts; sectors count from 1. An operation moves the address on,
  // so this is called again before one that needs a known place.
  void At(uint16_t cylinder, uint8_t head, uint8_t sector) {
    Tool.Cylinder = cylinder;
    Tool.Head = head;
    Tool.Sector = sector;
  }
  std::string Notices() const {
    std::string all;
    for (const std::string& line : notices_) all += line + "\n";
    return all;
  }

  // Declared first and so destroyed last: the folder outlives the bus that works on the image in
  // it.
  TempFolder folder_;
  LibataEndpoint* endpoint_ = nullptr;
  std::unique_ptr<PassThroughPortBus> bus_;
  std::vector<std::string> notices_;
};

TEST_F(PassThroughBusTest, WritesAndReadsAtChsAddressesLandAtTheirOffsets) {
  Start();
  for (int i = 0; i < 3 * 512; ++i) Tool.TransferBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
  At(1, 2, 3);
  ASSERT_EQ(WriteSectors(0, Area(), 3), ResultOk);
  // One drop for the whole write of three sectors, not one for each.
  EXPECT_EQ(endpoint_->CacheDrops(), 1);
  const std::vector<uint8_t> image = Image();
  // This is sector 98 counted from 0: six tracks of 16, and 2 more because C/H/S sectors start at
  // 1. The data begin at byte 98 * 512 = 50176 of the image.
  const size_t lba = (1 * 4 + 2) * 16 + 2;  // C/H/S 1/2/3 on 4 heads x 16 sectors
  for (int i = 0; i < 3 * 512; ++i)
    ASSERT_EQ(image[lba * 512 + i], static_cast<uint8_t>(i * 7 + 3)) << i;
  // Wiped so that the comparison can pass only with bytes the read brought back.
  std::memset(Tool.TransferBuffer, 0, 3 * 512);
  At(1, 2, 3);
  ASSERT_EQ(ReadSectors(0, Area(), 3), ResultOk);
  for (int i = 0; i < 3 * 512; ++i)
    ASSERT_EQ(Tool.TransferBuffer[i], static_cast<uint8_t>(i * 7 + 3)) << i;
  EXPECT_EQ(Tool.Sector, 6);  // the tool's own address advance, unchanged
  At(1, 2, 3);
  EXPECT_EQ(VerifySectors(0, Area(), 3), ResultOk);
  EXPECT_EQ(Notices(), "");
}

TEST_F(PassThroughBusTest, IdentifyGivesTheDriveData) {
  for (EmulatedHost host : {EmulatedHost::Piix, EmulatedHost::Ahci}) {
    Start(host);
    ASSERT_TRUE(WriteDescriptorSense(*endpoint_, true));
    uint8_t slot[512];
    ASSERT_EQ(IdentifyDrive(0, slot), ResultOk);
    // IDENTIFY words are stored low byte first: word 1 is bytes 2 and 3, word 3 (heads) starts at
    // byte 6 and word 6 (sectors per track) at byte 12. The expected numbers are those given in
    // Start.
    EXPECT_EQ(slot[2] | slot[3] << 8, 20);  // cylinders
    EXPECT_EQ(slot[6], 4);
    EXPECT_EQ(slot[12], 16);
    EXPECT_EQ(ReadRegister(RegStatus) & (StatusDRQ | StatusERR), 0);
    EXPECT_EQ(Notices(), "") << int(host);
  }
}

// A read of five sectors from one that aborts at the third: the two before
// it arrive, the registers point at the failing one, in both sense formats.
TEST_F(PassThroughBusTest, AbortPointsAtTheFailingSectorInBothSenseFormats) {
  for (bool descriptor : {false, true}) {
    // Sector 2 counted from 0 is C/H/S 0/0/3. A read of five from sector 1 gets two, stops with
    // the sector number at 3 and leaves a count of 5 - 2 = 3.
    Start(EmulatedHost::Piix, "unc 2\n");
    ASSERT_TRUE(WriteDescriptorSense(*endpoint_, descriptor));
    // The image holds zeros, so EEh marks the bytes that nothing has written.
    std::memset(Tool.TransferBuffer, 0xEE, 5 * 512);
    At(0, 0, 1);
    const uint16_t result = ReadSectors(0, Area(), 5);
    EXPECT_EQ(result & 0xFF, 0x40) << "descriptor " << descriptor;  // UNC
    EXPECT_EQ(ReadRegister(RegSectorNumber), 3);
    EXPECT_EQ(ReadRegister(RegSectorCount), 3);
    EXPECT_EQ(ReadRegister(RegStatus) & StatusERR, StatusERR);
    EXPECT_EQ(Tool.TransferBuffer[0], 0x00);  // the image's zeros arrived
    EXPECT_EQ(Tool.TransferBuffer[1023], 0x00);
    EXPECT_EQ(Tool.TransferBuffer[1024], 0x00);  // the area is cleared, no more
    // A failure costs one notice in the fixed format and none in the descriptor format; Start
    // empties the list for each round.
    EXPECT_EQ(notices_.size(), descriptor ? 0u : 1u) << Notices();
  }
}

TEST_F(PassThroughBusTest, DescriptorSenseSwitchesAndReadsBack) {
  Start();
  // Starts as true, so the false expected below must come from the read.
  bool on = true;
  ASSERT_TRUE(ReadDescriptorSense(*endpoint_, on));
  EXPECT_FALSE(on);
  ASSERT_TRUE(WriteDescriptorSense(*endpoint_, true));
  ASSERT_TRUE(ReadDescriptorSense(*endpoint_, on));
  EXPECT_TRUE(on);
  EXPECT_TRUE(endpoint_->DescriptorSenseOn());
}

TEST_F(PassThroughBusTest, DiagnosticsGoAsNonDataAndReturnTheirCode) {
  Start();
  EXPECT_EQ(ExecuteDiagnostics(0), 0x01);
}

TEST_F(PassThroughBusTest, ReadMultipleRefusedWithoutAKernelBlockSize) {
  Start();
  ASSERT_EQ(SetMultipleMode(4), ResultOk);
  // Counted after SET MULTIPLE has gone out, so the equal count below speaks for READ MULTIPLE
  // alone.
  const int sent = endpoint_->CommandsSent();
  At(0, 0, 1);
  const uint16_t result = ReadMultiple(0, Area(), 8);
  EXPECT_EQ(result & 0xFF, 0x04);
  EXPECT_EQ(endpoint_->CommandsSent(), sent);  // nothing reached the drive
  EXPECT_NE(Notices().find("READ MULTIPLE (C4h) not sent"), std::string::npos) << Notices();
}

TEST_F(PassThroughBusTest, LostCommandsEndAsTimeout) {
  Start();
  // Only one command hangs: the verify below works without a new Start.
  endpoint_->HangNextCommand();
  At(0, 0, 1);
  EXPECT_EQ(ReadSectors(0, Area(), 2) & 0xFF, 0xFF);
  EXPECT_NE(Notices().find("timed out"), std::string::npos);
  EXPECT_EQ(VerifySectors(0, Area(), 1), ResultOk);  // the next command works
  ASSERT_EQ(SoftReset(), ResultOk);
  // Each line fits the 80 columns of the screen, with a long command name
  // too.
  endpoint_->HangNextCommand();
  WriteRegister(RegCommand, 0x41);  // READ VERIFY WITHOUT RETRY
  for (const std::string& line : notices_) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(Notices().find("READ VERIFY WITHOUT RETRY (41h) timed out"), std::string::npos)
      << Notices();
}

// A device pulled out: the command that finds it gone and every later one
// end with a result of their own, said once, and nothing more is sent.
TEST_F(PassThroughBusTest, ARemovedDeviceEndsEveryCommandAtOnceSaidOnce) {
  Start();
  At(0, 0, 1);
  ASSERT_EQ(VerifySectors(0, Area(), 1), ResultOk);
  endpoint_->Unplug();
  // The whole result is compared, not just its low byte, because a device that is gone has to be
  // told from a timeout or an abort.
  EXPECT_EQ(VerifySectors(0, Area(), 1), ResultDriveGone);
  EXPECT_EQ(ReadSectors(0, Area(), 2), ResultDriveGone);
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultDriveGone);
  EXPECT_EQ(IdentifyDrive(0, Tool.IdentifyTable[0]), ResultDriveGone);
  EXPECT_TRUE(SelectedDriveGone());
  // Four commands have failed, but the notice names the first; the others return the same result
  // silently.
  ASSERT_EQ(notices_.size(), 1u) << Notices();
  EXPECT_EQ(notices_[0],
            "READ VERIFY SECTORS (40h) failed: the device is gone (removed, or its adapter); "
            "nothing more is sent to it");
  SoftReset();
  EXPECT_EQ(notices_.back(), "The device is gone: nothing was reset");
  EXPECT_EQ(endpoint_->CacheDrops(), 0);  // a write that never went drops nothing
}

TEST_F(PassThroughBusTest, ResetUsesTheKernelsOrSaysNothingWasSent) {
  Start();
  ASSERT_EQ(SoftReset(), ResultOk);
  EXPECT_NE(Notices().find("Reset by the kernel"), std::string::npos) << Notices();
  // Emptied so that the count of two covers the refused resets alone, one line for SoftReset and
  // one for ResetPortSequence.
  notices_.clear();
  endpoint_->RefuseReset();
  SoftReset();
  ResetPortSequence();
  ASSERT_EQ(notices_.size(), 2u) << Notices();
  EXPECT_NE(notices_[0].find("nothing was sent"), std::string::npos);
  EXPECT_NE(notices_[1].find("nothing was sent"), std::string::npos);
}

TEST_F(PassThroughBusTest, KernelRefusalIsAnAbortWithAReason) {
  Start();
  // Written, this register takes the features of the next command; read, as below, it gives the
  // error.
  WriteRegister(RegError, 0x03);
  WriteRegister(RegSectorCount, 0x0C);
  WriteRegister(RegCommand, 0xEF);  // SET FEATURES transfer mode
  EXPECT_EQ(WaitIdle(100), 0);
  // The kernel refused the command, but the tool sees what a drive would show: the abort bit, 04h.
  EXPECT_EQ(ReadRegister(RegError), 0x04);
  EXPECT_NE(Notices().find("The kernel refused SET FEATURES (EFh)"), std::string::npos);
}

TEST_F(PassThroughBusTest, RegisterPokesIssueCommandsFromTheKeptTaskFile) {
  Start();
  // The value is kept by the bus until the write to RegCommand sends the registers as one command.
  WriteRegister(RegDriveHead, 0xA0);
  WriteRegister(RegCommand, 0xEC);
  uint8_t words[512] = {};
  EXPECT_TRUE(WaitNotBusy(100));
  ReadDataWords(512, words);
  EXPECT_EQ(words[12], 16);
  ReadDataWords(2, words);          // no data request any more
  WriteRegister(RegCommand, 0x08);  // not in the table
  EXPECT_EQ(ReadRegister(RegError), 0x04);
  // Register 8 lies beyond the task file; the read gives FFh and a notice naming the port, 01F0h +
  // 8.
  EXPECT_EQ(ReadRegister(0x08), 0xFF);
  ASSERT_EQ(notices_.size(), 3u) << Notices();
  EXPECT_NE(notices_[0].find("no data to read"), std::string::npos);
  EXPECT_NE(notices_[1].find("Command 08h"), std::string::npos);
  EXPECT_NE(notices_[2].find("Port 01F8h"), std::string::npos);
}

TEST_F(PassThroughBusTest, UsbReaderIsRefusedAtTheProbe) {
  Start(EmulatedHost::UsbReader);
  std::string model, error;
  EXPECT_FALSE(ProbeAtaDrive(*endpoint_, model, error));
  EXPECT_NE(error.find("does not pass ATA commands"), std::string::npos);
  Start(EmulatedHost::Ahci);
  ASSERT_TRUE(ProbeAtaDrive(*endpoint_, model, error)) << error;
  EXPECT_EQ(model, "VATA EMULATED FLASH ATA CARD");
}

// Replies the emulated drive cannot give: recorded ones, handed out in turn.
class RecordedEndpoint final : public PassThroughEndpoint {
 public:
  // Each Send uses up one reply, and front() needs one to be there: a test queues as many as the
  // commands it causes, including those the bus sends on its own.
  std::deque<PassThroughReply> Replies;
  // Data is a view of the sender's memory, so once the command is over the tests use only its
  // size.
  std::vector<PassThroughRequest> Requests;
  std::vector<uint8_t> Fill;
  PassThroughReply Send(const PassThroughRequest& request) override {
    Requests.push_back(request);
    // Only transfers from the device are filled, whatever the reply says, so an error reply can
    // come with data. Bytes past the end of Fill are zero.
    for (size_t i = 0;
         i < request.Data.size() && request.Direction == TransferDirection::FromDevice; ++i) {
      request.Data[i] = i < Fill.size() ? Fill[i] : 0;
    }
    PassThroughReply reply = Replies.front();
    Replies.pop_front();
    return reply;
  }
  bool ResetLink(std::string& error) override {
    error = "not here";
    return false;
  }
  bool DropCache(std::string& error) override {
    error = "BLKFLSBUF: Permission denied";
    return false;
  }
  bool WriteBackCache(std::string& /*error*/) override { return true; }
  bool RereadPartitions(std::string& error) override {
    error = "not here";
    return false;
  }
};

// Builds a reply whose registers travel in descriptor sense. CHECK CONDITION is no failure here,
// as libata hands registers back that way; status and error decide. WithRegisters(0x50) is
// therefore a success: ready, with the error bit clear.
PassThroughReply WithRegisters(uint8_t status, uint8_t error = 0) {
  AtaTaskRegisters back{error, 0, 1, 0, 0, 0xA0, status};
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = DescriptorSense(0x01, 0x00, 0x1D, &back);
  return reply;
}

// The same bus over recorded replies, without an image. No timeout source is set, so the test
// about timeouts brings its own.
class RecordedBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto endpoint = std::make_unique<RecordedEndpoint>();
    endpoint_ = endpoint.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetNotice([this](const std::string& line) { notices_ += line + "\n"; });
    ResetToolState();
    Tool.Access = DriveAccess::Ports;
    SetPortBus(bus_.get());
  }
  void TearDown() override { SetPortBus(nullptr); }
  std::span<uint8_t> Area() { return {Tool.TransferBuffer, size_t{kTransferBufferSize}}; }
  // IDENTIFY words 47 and 59 as the kernel reads them.
  void IdentifyWith(uint16_t word47, uint16_t word59) {
    // Word n starts at byte 2 * n, low byte first: word 47 is bytes 94 and 95, word 59 bytes 118
    // and 119. The other words stay zero.
    endpoint_->Fill.assign(512, 0);
    endpoint_->Fill[94] = static_cast<uint8_t>(word47);
    endpoint_->Fill[95] = static_cast<uint8_t>(word47 >> 8);
    endpoint_->Fill[118] = static_cast<uint8_t>(word59);
    endpoint_->Fill[119] = static_cast<uint8_t>(word59 >> 8);
  }
  RecordedEndpoint* endpoint_ = nullptr;
  std::unique_ptr<PassThroughPortBus> bus_;
  std::string notices_;
};

TEST_F(RecordedBusTest, AReplyWithoutRegistersIsNeverASuccess) {
  // Delivered and good, but without sense data and so without registers, which leaves open what
  // the drive did.
  PassThroughReply good;
  good.Outcome = TransportOutcome::Delivered;
  good.ScsiStatus = kScsiGood;
  for (int i = 0; i < 2; ++i) endpoint_->Replies.push_back(good);
  EXPECT_EQ(VerifySectors(0, Area(), 1) & 0xFF, 0xFF);
  EXPECT_NE(ReadSectors(0, Area(), 1), ResultOk);
  EXPECT_NE(notices_.find("returned no registers"), std::string::npos);
}

TEST_F(RecordedBusTest, DataLengthIsExactlyCountSectorsAndTimeoutHasItsFloor) {
  endpoint_->Replies.push_back(WithRegisters(0x50));
  endpoint_->Replies.push_back(WithRegisters(0x50));
  Tool.TimeoutCount = 20000;
  bus_->SetTimeoutSource([] { return int64_t{Tool.TimeoutCount}; });
  // In ATA a count of 0 stands for 256 sectors, so the read asks for 256 * 512 = 131072 bytes.
  WriteRegister(RegSectorCount, 0);
  WriteRegister(RegCommand, 0x20);
  ASSERT_EQ(endpoint_->Requests.size(), 1u);
  EXPECT_EQ(endpoint_->Requests[0].Data.size(), 256u * 512u);
  EXPECT_EQ(endpoint_->Requests[0].TimeoutMs, 20000u);
  // 100 lies below the floor and is raised to 7000 ms, while the 20000 above went through
  // unchanged. READ VERIFY (40h) moves no data although its count is 2.
  Tool.TimeoutCount = 100;
  WriteRegister(RegSectorCount, 2);
  WriteRegister(RegCommand, 0x40);
  EXPECT_EQ(endpoint_->Requests[1].Data.size(), 0u);
  EXPECT_EQ(endpoint_->Requests[1].TimeoutMs, 7000u);
}

TEST_F(RecordedBusTest, ACacheThatCannotBeDroppedIsSaidOnce) {
  for (int i = 0; i < 2; ++i) endpoint_->Replies.push_back(WithRegisters(0x50));
  // DropCache fails in this endpoint, but the data have been written, so the result stays
  // ResultOk.
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(notices_,
            "The kernel's cache of the disk could not be dropped after a write (BLKFLSBUF: "
            "Permission denied): other programs may read the old data until the disk is closed\n");
}

TEST_F(RecordedBusTest, AhciStatus58ReadIsASuccess) {
  // Status 58h is 50h with the data request bit, 08h, still set and the error bit clear. The sense
  // key 0Bh means aborted, yet the registers decide and the read counts as good.
  AtaTaskRegisters back{0, 0, 2, 0, 0, 0x40, 0x58};
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = DescriptorSense(0x0B, 0x00, 0x00, &back);
  endpoint_->Replies.push_back(reply);
  endpoint_->Fill.assign(512, 0x5A);
  EXPECT_EQ(ReadSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(Tool.TransferBuffer[511], 0x5A);
  EXPECT_EQ(ReadRegister(RegStatus) & StatusDRQ, 0);
}

// READ MULTIPLE goes only while the drive's multiple count is the kernel's
// block size; else the data would land in the wrong places.
TEST_F(RecordedBusTest, ReadMultipleOnlyWithTheKernelsBlockSize) {
  // The low byte of word 59 is the current block size, 8, and bit 8 marks it as valid; the low
  // byte of word 47 is the largest one, 16.
  IdentifyWith(0x8010, 0x0108);                       // the kernel's block size: 8
  endpoint_->Replies.push_back(WithRegisters(0x50));  // IDENTIFY the bus reads
  endpoint_->Replies.push_back(WithRegisters(0x50));  // READ MULTIPLE
  Tool.MultipleCount = 8;
  EXPECT_EQ(ReadMultiple(0, Area(), 16), ResultOk);
  ASSERT_EQ(endpoint_->Requests.size(), 2u);
  EXPECT_EQ(endpoint_->Requests[1].Cdb[14], 0xC4);
  // The top three bits of CDB byte 1 give the block size as a power of two: 3 means 8 sectors.
  EXPECT_EQ(endpoint_->Requests[1].Cdb[1] >> 5, 3);
  EXPECT_EQ(endpoint_->Requests[1].Data.size(), 16u * 512u);
  // SET MULTIPLE 4 succeeds; the kernel keeps the block size of its probe.
  endpoint_->Replies.push_back(WithRegisters(0x50));
  EXPECT_EQ(SetMultipleMode(4), ResultOk);
  // The drive is now at 4 and the kernel still at 8, so the bus answers with an abort of its own
  // and sends nothing.
  EXPECT_EQ(ReadMultiple(0, Area(), 16) & 0xFF, 0x04);
  EXPECT_EQ(endpoint_->Requests.size(), 3u);  // SET MULTIPLE only
  EXPECT_NE(notices_.find("multiple count is 4 but the kernel moves blocks of 8"),
            std::string::npos)
      << notices_;
}

}  // namespace
