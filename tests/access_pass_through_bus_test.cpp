// The drive operations, unchanged, over the pass-through port bus: against
// the emulated drive behind an emulated libata, and against recorded replies
// where the emulated drive cannot give them.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "emu/ata_device.h"
#include "emu/libata_endpoint.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "standard/ata_codes.h"
#include "support/emu_fixture.h"
#include "support/test_console.h"

namespace {

using emutest::TempFolder;

// Tests call Start themselves, since the host and the faults differ from test to test; one test
// may call it again to go on with a fresh endpoint and an empty list of notices. The tool's state
// (Drive, the current port bus) is global, so Start puts it into a known condition and TearDown
// takes the bus out again.
class PassThroughBusTest : public ::testing::Test {
 protected:
  void Start(EmulatedHost host = EmulatedHost::Piix, const std::string& faults = "") {
    // On a second Start the global pointer still names the old bus, so it is cleared before that
    // bus is destroyed; the other order would leave it dangling in between.
    SetPortBus(nullptr);
    bus_.reset();
    notices_.clear();
    EmulatedDriveConfig drive;
    drive.ImagePath = folder_.File("card.img");
    drive.Cylinders = 20;
    drive.Heads = 4;
    drive.Sectors = 16;
    // The faults file is written and named before the endpoint is created from the configuration.
    // With no faults the path keeps its default.
    if (!faults.empty()) {
      folder_.Write("faults.txt", faults);
      drive.FaultsPath = folder_.File("faults.txt");
    }
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint = CreateLibataEndpoint(drive, host, error);
    ASSERT_NE(endpoint, nullptr) << error;
    // The bus takes ownership of the endpoint, so the raw pointer has to be taken before the move.
    // It serves the tests' switches and counters and is valid until the next Start or TearDown
    // destroys the bus.
    endpoint_ = endpoint.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetNotice([this](const std::string& line) { notices_.push_back(line); });
    // The source reads the global when it is called, not a value fixed here, so a test may change
    // Drive.TimeoutCount later on.
    bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
    // The reset comes before the settings below so that it cannot undo them.
    ResetToolState();
    Drive.Access = DriveAccess::Ports;
    Drive.ControlRegister = 0x206;
    SetPortBus(bus_.get());
    SetSocketServicesDriver(nullptr);
    // Both are counts and must match the image's geometry, or the tool's address advance would
    // wrap elsewhere than the drive does: with 4 heads, head 3 is the last one and the next track
    // is head 0 of the next cylinder.
    Drive.MaxHead = 4;
    Drive.MaxSector = 16;
  }
  void TearDown() override {
    SetPortBus(nullptr);
    bus_.reset();
  }
  std::span<uint8_t> Area() { return {Drive.TransferBuffer, size_t{kTransferBufferSize}}; }
  // Reads the file afresh on each call, so a test has to call it after the write it wants to see;
  // a vector taken earlier keeps the old bytes.
  std::vector<uint8_t> Image() {
    std::ifstream in(folder_.File("card.img"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void At(uint16_t cylinder, uint8_t head, uint8_t sector) {
    Drive.Cylinder = cylinder;
    Drive.Head = head;
    Drive.Sector = sector;
  }
  // Holds the lines said since Start or since the test last cleared notices_; an empty string
  // therefore means that the bus had nothing to report.
  std::string Notices() const {
    std::string all;
    for (const std::string& line : notices_) all += line + "\n";
    return all;
  }

  // The folder outlives the single Start calls of a test, so a second Start names the same
  // card.img. It is declared before bus_ and so is destroyed after it.
  TempFolder folder_;
  LibataEndpoint* endpoint_ = nullptr;
  std::unique_ptr<PassThroughPortBus> bus_;
  std::vector<std::string> notices_;
};

TEST_F(PassThroughBusTest, WritesAndReadsAtChsAddressesLandAtTheirOffsets) {
  Start();
  // 7 is odd, so 256 bytes in a row all differ, and data shifted by fewer than 256 bytes would be
  // noticed.
  for (int i = 0; i < 3 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
  At(1, 2, 3);
  ASSERT_EQ(WriteSectors(0, Area(), 3), ResultOk);
  EXPECT_EQ(endpoint_->CacheDrops(), 1);
  const std::vector<uint8_t> image = Image();
  // Sectors count from 1, hence the 2 for sector 3: (1 * 4 + 2) * 16 + 2 = 98, which is byte 50176
  // of the image.
  const size_t lba = (1 * 4 + 2) * 16 + 2;  // C/H/S 1/2/3 on 4 heads x 16 sectors
  for (int i = 0; i < 3 * 512; ++i)
    ASSERT_EQ(image[lba * 512 + i], static_cast<uint8_t>(i * 7 + 3)) << i;
  // The pattern is wiped from the buffer so that the comparison after the read cannot pass on what
  // the write left there.
  std::memset(Drive.TransferBuffer, 0, 3 * 512);
  At(1, 2, 3);
  ASSERT_EQ(ReadSectors(0, Area(), 3), ResultOk);
  for (int i = 0; i < 3 * 512; ++i)
    ASSERT_EQ(Drive.TransferBuffer[i], static_cast<uint8_t>(i * 7 + 3)) << i;
  EXPECT_EQ(Drive.Sector, 6);  // the tool's own address advance, unchanged
  // The read moved the address on to sector 6, so it has to be set back for the verify to cover
  // the same three sectors.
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
    // IDENTIFY word n lies at bytes 2n and 2n + 1, low byte first: cylinders are word 1 (bytes 2
    // and 3), heads word 3 (byte 6), sectors per track word 6 (byte 12).
    EXPECT_EQ(slot[2] | slot[3] << 8, 20);  // cylinders
    EXPECT_EQ(slot[6], 4);
    EXPECT_EQ(slot[12], 16);
    // Once the 512 bytes have been taken the bus must show no data request, or the next operation
    // would find a transfer still open.
    EXPECT_EQ(ReadRegister(RegStatus) & (StatusDRQ | StatusERR), 0);
    EXPECT_EQ(Notices(), "") << int(host);
  }
}

// A read of five sectors from one that aborts at the third: the two before
// it arrive, the registers point at the failing one, in both sense formats.
TEST_F(PassThroughBusTest, AbortPointsAtTheFailingSectorInBothSenseFormats) {
  for (bool descriptor : {false, true}) {
    Start(EmulatedHost::Piix, "unc 2\n");
    ASSERT_TRUE(WriteDescriptorSense(*endpoint_, descriptor));
    // The filler differs from the zeros expected below, so a zero there proves that the read wrote
    // to that place.
    std::memset(Drive.TransferBuffer, 0xEE, 5 * 512);
    At(0, 0, 1);
    const uint16_t result = ReadSectors(0, Area(), 5);
    EXPECT_EQ(result & 0xFF, 0x40) << "descriptor " << descriptor;  // UNC
    // The fault is at LBA 2, which is sector 3 of the first track because sectors count from 1.
    // The count register holds what is still undone: 5 - 2 = 3.
    EXPECT_EQ(ReadRegister(RegSectorNumber), 3);
    EXPECT_EQ(ReadRegister(RegSectorCount), 3);
    EXPECT_EQ(ReadRegister(RegStatus) & StatusERR, StatusERR);
    EXPECT_EQ(Drive.TransferBuffer[0], 0x00);  // the image's zeros arrived
    EXPECT_EQ(Drive.TransferBuffer[1023], 0x00);
    EXPECT_EQ(Drive.TransferBuffer[1024], 0x00);  // the area is cleared, no more
    // The fixed format costs one notice here, while the descriptor format gives the registers
    // without any remark.
    EXPECT_EQ(notices_.size(), descriptor ? 0u : 1u) << Notices();
  }
}

TEST_F(PassThroughBusTest, DescriptorSenseSwitchesAndReadsBack) {
  Start();
  // Starts as the opposite of the expected answer, so the check fails if the read returns without
  // setting it. The last check of the test asks the endpoint itself rather than the read-back.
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
  // The code comes back in the error register, where 01h means the drive passed. A value other
  // than zero there is thus no failure for this command.
  EXPECT_EQ(ExecuteDiagnostics(0), 0x01);
}

TEST_F(PassThroughBusTest, ReadMultipleRefusedWithoutAKernelBlockSize) {
  Start();
  ASSERT_EQ(SetMultipleMode(4), ResultOk);
  // Taken after SET MULTIPLE, which does reach the drive, so that the comparison below covers
  // ReadMultiple alone.
  const int sent = endpoint_->CommandsSent();
  At(0, 0, 1);
  const uint16_t result = ReadMultiple(0, Area(), 8);
  EXPECT_EQ(result & 0xFF, 0x04);
  EXPECT_EQ(endpoint_->CommandsSent(), sent);  // nothing reached the drive
  EXPECT_NE(Notices().find("READ MULTIPLE (C4h) not sent"), std::string::npos) << Notices();
}

TEST_F(PassThroughBusTest, LostCommandsEndAsTimeout) {
  Start();
  // The switch holds for one command: the read ends with FFh in the low byte of its result, and
  // the verify after it goes through without a reset in between.
  endpoint_->HangNextCommand();
  At(0, 0, 1);
  EXPECT_EQ(ReadSectors(0, Area(), 2) & 0xFF, 0xFF);
  EXPECT_NE(Notices().find("timed out"), std::string::npos);
  EXPECT_EQ(VerifySectors(0, Area(), 1), ResultOk);  // the next command works
  ASSERT_EQ(SoftReset(), ResultOk);
  // Each line fits the 80 columns of the screen, with a long command name
  // too.
  endpoint_->HangNextCommand();
  // Writing the command register sends the command at once, built from the task-file registers as
  // they stand. The poke gives a long command name without needing an operation for it.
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
  // Shows that the drive answers before it is unplugged, so the results below come from the
  // removal and not from the setup.
  ASSERT_EQ(VerifySectors(0, Area(), 1), ResultOk);
  endpoint_->Unplug();
  EXPECT_EQ(VerifySectors(0, Area(), 1), ResultDriveGone);
  EXPECT_EQ(ReadSectors(0, Area(), 2), ResultDriveGone);
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultDriveGone);
  // The four operations differ in kind (no data, data in, data out, identify) but must agree on
  // the result; the single notice names the verify because it was the first to find the device
  // gone.
  EXPECT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultDriveGone);
  EXPECT_TRUE(SelectedDriveGone());
  ASSERT_EQ(notices_.size(), 1u) << Notices();
  EXPECT_EQ(notices_[0],
            "READ VERIFY SECTORS (40h) failed: the device is gone (removed, or its adapter); "
            "nothing more is sent to it");
  // The result is not looked at: what counts is that a reset of a missing device gets a message of
  // its own, separate from the one for commands.
  SoftReset();
  EXPECT_EQ(notices_.back(), "The device is gone: nothing was reset");
  EXPECT_EQ(endpoint_->CacheDrops(), 0);  // a write that never went drops nothing
}

TEST_F(PassThroughBusTest, ResetUsesTheKernelsOrSaysNothingWasSent) {
  Start();
  ASSERT_EQ(SoftReset(), ResultOk);
  EXPECT_NE(Notices().find("Reset by the kernel"), std::string::npos) << Notices();
  // Clearing the list makes the indexes below fixed: entry 0 belongs to SoftReset and entry 1 to
  // ResetPortSequence, the two ways to ask for a reset.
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
  // On a write this address is the features register, which ATA places where the error register is
  // read. 03h there selects the transfer-mode function, and the sector count carries the mode.
  WriteRegister(RegError, 0x03);
  WriteRegister(RegSectorCount, 0x0C);
  WriteRegister(RegCommand, 0xEF);  // SET FEATURES transfer mode
  // A refused command must not leave the bus looking busy; the operations would otherwise wait for
  // a command that never started. The refusal shows as the abort bit (04h) in the error register
  // instead.
  EXPECT_EQ(WaitIdle(100), 0);
  EXPECT_EQ(ReadRegister(RegError), 0x04);
  EXPECT_NE(Notices().find("The kernel refused SET FEATURES (EFh)"), std::string::npos);
}

TEST_F(PassThroughBusTest, RegisterPokesIssueCommandsFromTheKeptTaskFile) {
  Start();
  WriteRegister(RegDriveHead, 0xA0);
  WriteRegister(RegCommand, 0xEC);
  uint8_t words[512] = {};
  EXPECT_TRUE(WaitNotBusy(100));
  // Takes the whole sector and so ends the data request. The two-byte read that follows finds
  // nothing left and gives the first of the three notices checked below, which stand in the order
  // of the calls.
  ReadDataWords(512, words);
  EXPECT_EQ(words[12], 16);
  ReadDataWords(2, words);          // no data request any more
  WriteRegister(RegCommand, 0x08);  // not in the table
  EXPECT_EQ(ReadRegister(RegError), 0x04);
  // Offset 8 lies past the eight task-file registers (0 to 7), so the bus answers FFh and names
  // the port, 01F0h + 8 = 01F8h.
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
  // The same probe on an AHCI host is the counterpart: it shows that the refusal above comes from
  // the reader and not from the probe itself.
  Start(EmulatedHost::Ahci);
  ASSERT_TRUE(ProbeAtaDrive(*endpoint_, model, error)) << error;
  EXPECT_EQ(model, "VATA EMULATED FLASH ATA CARD");
}

// READ DMA and WRITE DMA: the engine moves the data of one command straight
// between the drive and the area.
TEST_F(PassThroughBusTest, DmaMovesTheSectorsBothWaysInOneCommandEach) {
  for (EmulatedHost host : {EmulatedHost::Piix, EmulatedHost::Ahci}) {
    Start(host);
    for (int i = 0; i < 5 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 11 + 5);
    // Sectors 14, 15 and 16 end head 3, the last of cylinder 1; the other two are sectors 1 and 2
    // of cylinder 2, head 0. The address therefore ends at 2/0/3.
    At(1, 3, 14);  // runs over the end of the track and the cylinder
    const int sent = endpoint_->CommandsSent();
    ASSERT_EQ(WriteDma(0, Area(), 5), ResultOk) << Notices();
    EXPECT_EQ(endpoint_->CommandsSent(), sent + 1);
    EXPECT_EQ(endpoint_->CacheDrops(), 1);
    EXPECT_EQ(Drive.Cylinder, 2);
    EXPECT_EQ(Drive.Head, 0);
    EXPECT_EQ(Drive.Sector, 3);
    const std::vector<uint8_t> image = Image();
    // (1 * 4 + 3) * 16 + 13 = 125, so the five sectors are LBA 125 to 129 and cross into cylinder
    // 2 at LBA 128.
    const size_t lba = (1 * 4 + 3) * 16 + 13;
    for (int i = 0; i < 5 * 512; ++i)
      ASSERT_EQ(image[lba * 512 + i], static_cast<uint8_t>(i * 11 + 5)) << i;
    // The whole buffer is filled, not just five sectors, because the read is also expected to
    // clear the part of the area that it does not fill.
    std::memset(Drive.TransferBuffer, 0xEE, kTransferBufferSize);
    At(1, 3, 14);
    ASSERT_EQ(ReadDma(0, Area(), 5), ResultOk) << Notices();
    EXPECT_EQ(endpoint_->CommandsSent(), sent + 2);
    for (int i = 0; i < 5 * 512; ++i)
      ASSERT_EQ(Drive.TransferBuffer[i], static_cast<uint8_t>(i * 11 + 5)) << i;
    for (int i = 5 * 512; i < kTransferBufferSize; ++i)
      ASSERT_EQ(Drive.TransferBuffer[i], 0) << "the read clears the area first, at " << i;
    EXPECT_EQ(Drive.Sector, 3);
    EXPECT_EQ(Notices(), "");
  }
}

struct DmaFaultCase {
  // Becomes part of the test's name, so it has to be unique in the list and made of letters and
  // digits.
  const char* Name;
  std::string Faults;  // LBA 1 + k is sector k of the command
  bool Write;
  uint16_t Result;
  uint8_t SectorAfter;  // the address starts at sector 2 of track 0
};

class DmaFaultTest : public PassThroughBusTest,
                     public ::testing::WithParamInterface<DmaFaultCase> {};

// A failing command stops at the failing sector: the result is the drive's
// error and the address moves past the sectors done only.
TEST_P(DmaFaultTest, StopsAtTheFailingSector) {
  const DmaFaultCase& c = GetParam();
  Start(EmulatedHost::Piix, c.Faults);
  // 251 does not divide 512, so neighbouring sectors start with different values: the first with
  // 0, the second with 512 % 251 = 10.
  for (int i = 0; i < 6 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i % 251);
  At(0, 0, 2);
  const uint16_t result = c.Write ? WriteDma(0, Area(), 6) : ReadDma(0, Area(), 6);
  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(Drive.Cylinder, 0);
  EXPECT_EQ(Drive.Head, 0);
  EXPECT_EQ(Drive.Sector, c.SectorAfter);
  if (!c.Write && c.Result != ResultOk) {
    const std::vector<uint8_t> image = Image();
    // The sectors done are the distance the address has moved from sector 2. For a fault at LBA 4
    // it ends at 5, so three sectors (LBA 1 to 3) must have arrived; they start at byte 512 of the
    // image.
    const int good = c.SectorAfter - 2;
    for (int i = 0; i < good * 512; ++i)
      ASSERT_EQ(Drive.TransferBuffer[i], image[512 + i]) << "sectors before the fault arrive";
  }
}

// The address after a case is 2 plus the sectors done: 8 for all six, 5 for a read stopped at LBA
// 4 (1 to 3 done), 6 for a write stopped at LBA 5 (1 to 4 done). It stays at 2 if the first sector
// fails or the drive aborts the command as a whole.
INSTANTIATE_TEST_SUITE_P(
    Faults, DmaFaultTest,
    ::testing::Values(DmaFaultCase{"Clean", "", false, ResultOk, 8},
                      DmaFaultCase{"UncAtFirst", "unc 1\n", false, ErrorUNC, 2},
                      DmaFaultCase{"UncInside", "unc 4\n", false, ErrorUNC, 5},
                      DmaFaultCase{"AmnfAtLast", "amnf 6\n", false, ErrorAMNF, 7},
                      DmaFaultCase{"IdnfInside", "idnf 3\n", false, ErrorIDNF, 4},
                      DmaFaultCase{"WriteFailInside", "writefail 5\n", true, ErrorABRT, 6},
                      DmaFaultCase{"AbortedByTheDrive", "abort C8\n", false, ErrorABRT, 2},
                      DmaFaultCase{"SlowSectorsStillArrive", "slow 5 2-3\n", false, ResultOk, 8}),
    [](const ::testing::TestParamInfo<DmaFaultCase>& info) { return info.param.Name; });

TEST_F(PassThroughBusTest, DmaRefusedByAKernelInPioAndTheProbeSaysSo) {
  Start();
  At(0, 0, 1);
  EXPECT_TRUE(DmaUsable(0, Area()));
  endpoint_->RunWithoutDma();
  // Neither the refused read nor the probe after it may raise this count, since the kernel turns
  // them away before the drive sees them.
  const int sent = endpoint_->CommandsSent();
  EXPECT_EQ(ReadDma(0, Area(), 2), ErrorABRT);
  EXPECT_NE(Notices().find("The kernel refused READ DMA (C8h): nothing reached the drive"),
            std::string::npos)
      << Notices();
  EXPECT_EQ(Drive.Sector, 1);
  EXPECT_FALSE(DmaUsable(0, Area()));
  EXPECT_EQ(endpoint_->CommandsSent(), sent);
  // A medium error on the probed sector is the medium's, not DMA's.
  Start(EmulatedHost::Piix, "unc 0\n");
  At(0, 0, 1);
  // LBA 0 is the sector at 0/0/1, the one the probe reads. An error from the medium proves that
  // the command got through, so DMA still counts as usable.
  EXPECT_TRUE(DmaUsable(0, Area()));
  EXPECT_EQ(Drive.Sector, 1) << "the probe leaves the address as it was";
}

// The bus sends a DMA command only with memory set up for exactly its data,
// and that memory serves one command: a later command (a register poke
// among them) never reaches it.
TEST_F(PassThroughBusTest, DmaNeedsItsOwnAreaForEachCommand) {
  Start();
  const int sent = endpoint_->CommandsSent();
  WriteRegister(RegSectorCount, 1);
  WriteRegister(RegCommand, kReadDma);
  EXPECT_EQ(ReadRegister(RegStatus) & StatusERR, StatusERR);
  EXPECT_EQ(ReadRegister(RegError), ErrorABRT);
  EXPECT_NE(Notices().find("READ DMA (C8h) not sent: no memory was set up for its data"),
            std::string::npos)
      << Notices();
  ASSERT_TRUE(SetDmaArea(Area().first(512)));
  // Two sectors need 1024 bytes but the area holds 512. The bus compares the two sizes itself and
  // does not send the command.
  WriteRegister(RegSectorCount, 2);
  WriteRegister(RegCommand, kWriteDma);
  EXPECT_NE(Notices().find("holds 512 bytes, the command moves 1024"), std::string::npos);
  // This time the size fits the later one-sector read; what spoils it is the verify in between,
  // which moves no data and still uses up the area.
  ASSERT_TRUE(SetDmaArea(Area().first(512)));
  At(0, 0, 1);
  ASSERT_EQ(VerifySectors(0, Area(), 1), ResultOk);
  WriteRegister(RegSectorCount, 1);
  WriteRegister(RegCommand, kReadDma);
  EXPECT_EQ(ReadRegister(RegError), ErrorABRT) << "the area went with the verify";
  // The one command added is the verify; the three DMA pokes were all held back.
  EXPECT_EQ(endpoint_->CommandsSent(), sent + 1);
  // An area too small for the count is refused before any register is set.
  EXPECT_EQ(ReadDma(0, Area(), 0), ResultRefused);  // 256 sectors
  // A count of 0 stands for 256 sectors, 131072 bytes, in the line above; here three sectors need
  // 1536 bytes and the area has 1024.
  EXPECT_EQ(WriteDma(0, Area().first(1024), 3), ResultRefused);
  EXPECT_EQ(endpoint_->CommandsSent(), sent + 1);
}

// Where there is no DMA engine the operations send nothing at all.
TEST_F(PassThroughBusTest, NoDmaOverHostPortsOrSocketServices) {
  // Counts every port access of either direction and width, so a single stray one would show. Its
  // status byte 50h has neither busy, data request nor error set, so an operation that did touch
  // the ports would not hang.
  class CountingBus final : public PortBus {
   public:
    uint8_t InByte(uint16_t) override { return ++accesses, 0x50; }
    uint16_t InWord(uint16_t) override { return ++accesses, 0; }
    void OutByte(uint16_t, uint8_t) override { ++accesses; }
    void OutWord(uint16_t, uint16_t) override { ++accesses; }
    int accesses = 0;
  } ports;
  Start();
  SetPortBus(&ports);
  EXPECT_FALSE(DmaEngineAvailable());
  EXPECT_EQ(ReadDma(0, Area(), 1), ResultNoDmaEngine);
  EXPECT_EQ(WriteDma(0, Area(), 1), ResultNoDmaEngine);
  EXPECT_FALSE(DmaUsable(0, Area()));
  EXPECT_EQ(ports.accesses, 0);
  // The counting bus is a local object and ends with the test body, so the global pointer must be
  // moved off it before then; the last engine check below also needs the pass-through bus.
  SetPortBus(bus_.get());
  Drive.Access = DriveAccess::SocketServices;  // with no driver: any call would show
  EXPECT_FALSE(DmaEngineAvailable());
  EXPECT_EQ(ReadDma(0, Area(), 1), ResultNoDmaEngine);
  Drive.Access = DriveAccess::Ports;
  EXPECT_TRUE(DmaEngineAvailable());
  // A drive on a channel without a bus master aborts the DMA commands.
  std::string error;
  Geometry geometry{20, 4, 16};
  std::unique_ptr<DiskImage> image = DiskImage::Open(folder_.File("plain.img"), geometry, error);
  ASSERT_NE(image, nullptr) << error;
  AtaDeviceSettings settings;
  settings.Physical = geometry;
  AtaDevice device(std::move(image), std::move(settings));
  for (uint8_t command : {kReadDma, kWriteDma}) {
    // Here the device is driven directly by register number: 2 is the sector count, 7 the command
    // on a write and the status on a read, 1 the error. The data request must stay clear, or a
    // caller would start moving words.
    device.WriteRegister(2, 1);
    device.WriteRegister(7, command);
    EXPECT_EQ(device.ReadRegister(7) & (StatusERR | StatusDRQ), StatusERR) << int{command};
    EXPECT_EQ(device.ReadRegister(1), ErrorABRT);
  }
}

// rdma and wdma take the words of read and write.
TEST_F(PassThroughBusTest, RdmaAndWdmaCommandsMoveFilesThroughTheDrive) {
  Start();
  TestConsole console;
  std::string pattern;
  for (int i = 0; i < 4 * 512; ++i) pattern.push_back(static_cast<char>(i * 5 + 1));
  folder_.Write("in.bin", pattern);
  // Runs one line as if typed and returns its status. The interpreter's state is global and lasts
  // between calls, which the loop command below relies on.
  auto run = [](const std::string& line) {
    Interp.CommandLine = line;
    RunCommandLine();
    return Interp.CommandStatus;
  };
  // Four sectors from 2/1/15 are sectors 15 and 16 of head 1 and sectors 1 and 2 of head 2, so the
  // address ends at 2/2/3. The first one is LBA (2 * 4 + 1) * 16 + 14 = 158.
  EXPECT_EQ(run("wdma 2 1 15 4 " + folder_.File("in.bin")), StatusDone) << console.Text();
  EXPECT_EQ(Drive.Cylinder, 2);
  EXPECT_EQ(Drive.Head, 2);
  EXPECT_EQ(Drive.Sector, 3);
  const std::vector<uint8_t> image = Image();
  const size_t lba = (2 * 4 + 1) * 16 + 14;
  EXPECT_EQ(std::string(image.begin() + lba * 512, image.begin() + (lba + 4) * 512), pattern);
  // Makes the next transfer run twice. The rdma asks for two sectors, the second pass goes on
  // where the first ended, and the file gets all four; afterwards the loop count is back at 1.
  EXPECT_EQ(run("loop 2"), StatusDone);
  EXPECT_EQ(run("rdma 2 1 15 2 " + folder_.File("out.bin")), StatusDone) << console.Text();
  std::ifstream out(folder_.File("out.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), pattern);
  EXPECT_EQ(Drive.LastResult, 0);
  EXPECT_EQ(Interp.LoopCount, 1);
  EXPECT_EQ(console.Text().find("ATA Error"), std::string::npos) << console.Text();
  // Counts the buffer cannot take, and sector 0 for a write, are refused.
  const int sent = endpoint_->CommandsSent();
  // The last line has the letter O in its first number, so it fails as text that is no number and
  // not as a value out of range.
  for (const char* line : {"rdma 0 0 1 0", "rdma 0 0 1 65", "wdma 0 0 0 1", "wdma 1O 0 1 1"})
    EXPECT_EQ(run(line), StatusInvalidParameter) << line;
  EXPECT_EQ(endpoint_->CommandsSent(), sent);
  // A failure is reported as the reads report it.
  Start(EmulatedHost::Piix, "unc 3\n");
  console.ClearOutput();
  // The status tells that the command line was carried out, so it is Done even though the drive
  // failed; the failure is printed. The fault at LBA 3 leaves three good sectors, which moves the
  // address from 1 to 4.
  EXPECT_EQ(run("rdma 0 0 1 8"), StatusDone);
  EXPECT_NE(console.Text().find("ATA Error 40"), std::string::npos) << console.Text();
  EXPECT_EQ(Drive.Sector, 4);
  // Without a DMA engine: one line, nothing sent, nothing changed.
  Drive.Access = DriveAccess::SocketServices;
  console.ClearOutput();
  for (const char* line : {"rdma 3 0 1 1", "wdma 3 0 1 1"}) {
    EXPECT_EQ(run(line), StatusInvalidParameter) << line;
    // The lines ask for cylinder 3, so a cylinder still at 0 shows that the refusal comes before
    // the address is taken over.
    EXPECT_EQ(Drive.Cylinder, 0) << line;
  }
  EXPECT_NE(console.Text().find(" rdma: DMA needs the kernel's pass-through (--device)"),
            std::string::npos)
      << console.Text();
  EXPECT_NE(console.Text().find(" wdma: DMA needs"), std::string::npos);
}

// Replies the emulated drive cannot give: recorded ones, handed out in turn.
class RecordedEndpoint final : public PassThroughEndpoint {
 public:
  // Needs one entry for each command that reaches Send, including an IDENTIFY the bus sends on its
  // own account; Send takes the front entry without asking whether there is one.
  std::deque<PassThroughReply> Replies;
  // Keeps the requests in the order sent. Data still refers to the sender's memory, which lets a
  // test compare its address with the transfer buffer.
  std::vector<PassThroughRequest> Requests;
  std::vector<uint8_t> Fill;
  PassThroughReply Send(const PassThroughRequest& request) override {
    Requests.push_back(request);
    for (size_t i = 0;
         i < request.Data.size() && request.Direction == TransferDirection::FromDevice; ++i) {
      // Bytes past the end of Fill read as zero, so an empty Fill gives a sector of zeros. Data on
      // its way to the device is left alone.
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
    // Dropping the cache fails for every test on this endpoint, so a write that succeeds is still
    // followed by a notice about it.
    error = "BLKFLSBUF: Permission denied";
    return false;
  }
  bool WriteBackCache(std::string& /*error*/) override { return true; }
  bool RereadPartitions(std::string& error) override {
    error = "not here";
    return false;
  }
};

// Even a successful command is answered with a check condition here: the registers travel in the
// sense data, and key 01h with code 00h/1Dh says that ATA information is available. Success or
// failure is then read from the status byte, such as 50h.
PassThroughReply WithRegisters(uint8_t status, uint8_t error = 0) {
  AtaTaskRegisters back{error, 0, 1, 0, 0, 0xA0, status};
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = DescriptorSense(0x01, 0x00, 0x1D, &back);
  return reply;
}

class RecordedBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto endpoint = std::make_unique<RecordedEndpoint>();
    endpoint_ = endpoint.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetNotice([this](const std::string& line) { notices_ += line + "\n"; });
    ResetToolState();
    Drive.Access = DriveAccess::Ports;
    SetPortBus(bus_.get());
  }
  void TearDown() override { SetPortBus(nullptr); }
  std::span<uint8_t> Area() { return {Drive.TransferBuffer, size_t{kTransferBufferSize}}; }
  // IDENTIFY words 47 and 59 as the kernel reads them.
  void IdentifyWith(uint16_t word47, uint16_t word59) {
    // Word n goes to bytes 2n and 2n + 1, low byte first: word 47 to bytes 94 and 95, word 59 to
    // 118 and 119. The value 8010h is thus stored as 10h, 80h.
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
  PassThroughReply good;
  good.Outcome = TransportOutcome::Delivered;
  good.ScsiStatus = kScsiGood;
  // One reply for the verify and one for the read. Both report a good SCSI status but carry no
  // sense, so the bus cannot know how the drive ended.
  for (int i = 0; i < 2; ++i) endpoint_->Replies.push_back(good);
  EXPECT_EQ(VerifySectors(0, Area(), 1) & 0xFF, 0xFF);
  EXPECT_NE(ReadSectors(0, Area(), 1), ResultOk);
  EXPECT_NE(notices_.find("returned no registers"), std::string::npos);
}

TEST_F(RecordedBusTest, DataLengthIsExactlyCountSectorsAndTimeoutHasItsFloor) {
  endpoint_->Replies.push_back(WithRegisters(0x50));
  endpoint_->Replies.push_back(WithRegisters(0x50));
  Drive.TimeoutCount = 20000;
  bus_->SetTimeoutSource([] { return int64_t{Drive.TimeoutCount}; });
  // A count of 0 means 256 sectors, so the read below must ask for 131072 bytes and not for none.
  WriteRegister(RegSectorCount, 0);
  WriteRegister(RegCommand, 0x20);
  ASSERT_EQ(endpoint_->Requests.size(), 1u);
  EXPECT_EQ(endpoint_->Requests[0].Data.size(), 256u * 512u);
  EXPECT_EQ(endpoint_->Requests[0].TimeoutMs, 20000u);
  // 100 ms is below the floor, so the request goes out with 7000 ms, while the 20000 above was
  // passed on unchanged. The verify has a count of 2 but moves no data, hence the size of 0.
  Drive.TimeoutCount = 100;
  WriteRegister(RegSectorCount, 2);
  WriteRegister(RegCommand, 0x40);
  EXPECT_EQ(endpoint_->Requests[1].Data.size(), 0u);
  EXPECT_EQ(endpoint_->Requests[1].TimeoutMs, 7000u);
}

TEST_F(RecordedBusTest, ACacheThatCannotBeDroppedIsSaidOnce) {
  for (int i = 0; i < 2; ++i) endpoint_->Replies.push_back(WithRegisters(0x50));
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(WriteSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(notices_,
            "The kernel's cache of the disk could not be dropped after a write (BLKFLSBUF: "
            "Permission denied): other programs may read the old data until the disk is closed\n");
}

TEST_F(RecordedBusTest, AhciStatus58ReadIsASuccess) {
  // 58h is 50h with the data request bit (08h) still set and the error bit clear. Together with
  // sense key 0Bh, aborted command, it looks like a failure, but the data has arrived and the
  // registers decide.
  AtaTaskRegisters back{0, 0, 2, 0, 0, 0x40, 0x58};
  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  reply.Sense = DescriptorSense(0x0B, 0x00, 0x00, &back);
  endpoint_->Replies.push_back(reply);
  endpoint_->Fill.assign(512, 0x5A);
  EXPECT_EQ(ReadSectors(0, Area(), 1), ResultOk);
  EXPECT_EQ(Drive.TransferBuffer[511], 0x5A);
  EXPECT_EQ(ReadRegister(RegStatus) & StatusDRQ, 0);
}

// READ MULTIPLE goes only while the drive's multiple count is the kernel's
// block size; else the data would land in the wrong places.
TEST_F(RecordedBusTest, ReadMultipleOnlyWithTheKernelsBlockSize) {
  // In word 59 bit 8 marks the setting as valid and the low byte is the block size, so 0108h means
  // 8 sectors per block.
  IdentifyWith(0x8010, 0x0108);                       // the kernel's block size: 8
  endpoint_->Replies.push_back(WithRegisters(0x50));  // IDENTIFY the bus reads
  endpoint_->Replies.push_back(WithRegisters(0x50));  // READ MULTIPLE
  Drive.MultipleCount = 8;
  EXPECT_EQ(ReadMultiple(0, Area(), 16), ResultOk);
  ASSERT_EQ(endpoint_->Requests.size(), 2u);
  EXPECT_EQ(endpoint_->Requests[1].Cdb[14], 0xC4);
  // The top three bits of this byte hold the block size as a power of two: 3 stands for 2^3 = 8
  // sectors.
  EXPECT_EQ(endpoint_->Requests[1].Cdb[1] >> 5, 3);
  EXPECT_EQ(endpoint_->Requests[1].Data.size(), 16u * 512u);
  // SET MULTIPLE 4 succeeds; the kernel keeps the block size of its probe.
  endpoint_->Replies.push_back(WithRegisters(0x50));
  EXPECT_EQ(SetMultipleMode(4), ResultOk);
  EXPECT_EQ(ReadMultiple(0, Area(), 16) & 0xFF, 0x04);
  // The third request is the SET MULTIPLE. The refused read added none, and the bus did not send a
  // second IDENTIFY either: it kept the block size from the first.
  EXPECT_EQ(endpoint_->Requests.size(), 3u);  // SET MULTIPLE only
  EXPECT_NE(notices_.find("multiple count is 4 but the kernel moves blocks of 8"),
            std::string::npos)
      << notices_;
}

// WRITE MULTIPLE beyond the 28-bit reach goes as WRITE MULTIPLE EXT: PIO
// out with the EXTEND bit, the kernel's block size, the register pairs and
// exactly the sectors' data.
TEST_F(RecordedBusTest, WriteMultipleBeyond28BitsGoesAsItsExtForm) {
  IdentifyWith(0x8010, 0x0108);  // the kernel's block size: 8
  uint8_t* slot = Drive.IdentifyTable[0];
  // Bit 10 of words 83 and 86 is bit 2 of the high byte, hence the 04h in both; the 40h in word 83
  // is bit 14, which marks the word as valid. This slot is the tool's own copy, apart from the
  // IDENTIFY data the bus reads.
  slot[2 * 83 + 1] = 0x44;                            // the 48-bit set supported
  slot[2 * 86 + 1] = 0x04;                            // and enabled
  endpoint_->Replies.push_back(WithRegisters(0x50));  // IDENTIFY the bus reads
  endpoint_->Replies.push_back(WithRegisters(0x50));  // WRITE MULTIPLE EXT
  Drive.LbaMode = 1;
  // Sixteen sectors from here end at 1000000Ch, past 0FFFFFFFh, the last address 28 bits can hold.
  // The start alone would still fit, so the choice must look at the end of the transfer.
  Drive.Lba = 0x0FFFFFFD;
  Drive.MultipleCount = 8;
  for (int i = 0; i < 16 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 3 + 1);
  EXPECT_EQ(TransferPio(0, kWriteMultiple, Area(), 16), ResultOk) << notices_;
  ASSERT_EQ(endpoint_->Requests.size(), 2u);
  const PassThroughRequest& sent = endpoint_->Requests[1];
  EXPECT_EQ(sent.Cdb[14], 0x39);
  EXPECT_EQ(sent.Cdb[1], 3 << 5 | 5 << 1 | 1) << "blocks of 8, PIO out, EXTEND";
  const uint8_t registers[] = {sent.Cdb[5], sent.Cdb[6],  sent.Cdb[7],  sent.Cdb[8],
                               sent.Cdb[9], sent.Cdb[10], sent.Cdb[11], sent.Cdb[12]};
  // The bytes are pairs, high half first: count 0010h = 16, then low 0Fh/FDh, mid 00h/FFh, high
  // 00h/FFh. The high half of the low pair is address bits 24 to 31, which puts 0FFFFFFDh together
  // again.
  EXPECT_EQ(std::vector<uint8_t>(std::begin(registers), std::end(registers)),
            (std::vector<uint8_t>{0x00, 0x10, 0x0F, 0xFD, 0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(sent.Direction, TransferDirection::ToDevice);
  ASSERT_EQ(sent.Data.size(), 16u * 512u);
  EXPECT_TRUE(std::equal(sent.Data.begin(), sent.Data.end(), Drive.TransferBuffer));
  EXPECT_EQ(Drive.Lba, 0x0FFFFFFDu + 16);
}

}  // namespace

TEST_F(RecordedBusTest, DmaCommandBlocksUseTheDmaProtocolAndTheAreaItself) {
  for (int i = 0; i < 2; ++i) endpoint_->Replies.push_back(WithRegisters(0x50));
  ASSERT_EQ(ReadDma(0, Area(), 3), ResultOk) << notices_;
  ASSERT_EQ(WriteDma(0, Area(), 2), ResultOk) << notices_;
  ASSERT_EQ(endpoint_->Requests.size(), 2u);
  const PassThroughRequest& read = endpoint_->Requests[0];
  const PassThroughRequest& write = endpoint_->Requests[1];
  EXPECT_EQ(read.Cdb[1], 0x0C);  // protocol 6, DMA
  // 20h asks for the registers back, and 06h says that the length is the sector count, in blocks.
  // The write's 26h below lacks just 08h, the bit for data coming from the device.
  EXPECT_EQ(read.Cdb[2], 0x2E);
  EXPECT_EQ(read.Cdb[6], 3);
  EXPECT_EQ(read.Cdb[14], 0xC8);
  EXPECT_EQ(read.Direction, TransferDirection::FromDevice);
  // The same address, not merely equal bytes: the request must point at the caller's buffer, with
  // no copy in between.
  EXPECT_EQ(read.Data.data(), Drive.TransferBuffer);
  EXPECT_EQ(read.Data.size(), 1536u);
  EXPECT_EQ(write.Cdb[1], 0x0C);
  EXPECT_EQ(write.Cdb[2], 0x26);
  EXPECT_EQ(write.Cdb[14], 0xCA);
  EXPECT_EQ(write.Direction, TransferDirection::ToDevice);
  EXPECT_EQ(write.Data.data(), Drive.TransferBuffer);
  EXPECT_EQ(write.Data.size(), 1024u);
  EXPECT_NE(notices_.find("cache of the disk could not be dropped"), std::string::npos);
}
