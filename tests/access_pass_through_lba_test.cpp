// LBA and 48-bit commands over the pass-through: the EXTEND bit and the high
// halves in the CDB, back in the sense data, and the whole way to an
// emulated card behind an emulated libata.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/pass_through_cdb.h"
#include "access/pass_through_port_bus.h"
#include "access/pass_through_setup.h"
#include "display/screens.h"
#include "drive/control.h"
#include "drive/dma_transfers.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "emu/libata_endpoint.h"
#include "interp/interp_state.h"
#include "support/emu_fixture.h"
#include "support/test_console.h"

namespace {

// Exercises 48-bit addressing over the ATA pass-through at two levels. The first test works on
// bytes alone: registers go into a command block and come back out of sense data. The fixture
// tests go the whole way: set Drive.Lba, run a transfer or verify, then check the image file,
// buffer, registers or notices. Start must run first in them, since it builds the image, endpoint
// and bus and identifies the drive. Addresses cluster around 2^28 and the drive's end, 419430400 *
// 512 bytes = 200 GiB.
constexpr uint64_t k200GiB = 419430400;  // sectors

// Each register takes a pair of bytes, high half first. LBA BA9876543210h has the low bytes 10,
// 32, 54 and the high bytes 76, 98, BA, so bytes 7 to 12 read 76 10 98 32 BA 54.
TEST(PassThroughLbaCdb, ExtendBitAndHighHalvesGoOutAndComeBack) {
  AtaTaskRegisters r;
  r.Count = 0x02;
  r.HobCount = 0x01;
  SetLba48(r, 0xBA9876543210);
  r.Device = 0xE0;
  r.Command = 0x25;
  const std::vector<uint8_t> ext = BuildAtaCdb(r, AtaProtocol::PioDataIn, 0, true);
  EXPECT_EQ(ext[1] & 0x01, 0x01);
  EXPECT_EQ(
      (std::vector<uint8_t>{ext[5], ext[6], ext[7], ext[8], ext[9], ext[10], ext[11], ext[12]}),
      (std::vector<uint8_t>{0x01, 0x02, 0x76, 0x10, 0x98, 0x32, 0xBA, 0x54}));
  const std::vector<uint8_t> plain = BuildAtaCdb(r, AtaProtocol::PioDataIn);
  EXPECT_EQ(plain[1] & 0x01, 0x00);
  EXPECT_EQ(plain[5] | plain[7] | plain[9] | plain[11], 0) << "no high halves without EXTEND";

  PassThroughReply reply;
  reply.Outcome = TransportOutcome::Delivered;
  reply.ScsiStatus = kScsiCheckCondition;
  // r keeps its high halves in both passes. Without the extended flag they must be gone after the
  // round trip, leaving 543210h and a high count of 0.
  for (bool extended : {false, true}) {
    reply.Sense = DescriptorSense(0x03, 0x11, 0x04, &r, extended);
    const DecodedReply decoded = DecodeReply(reply);
    ASSERT_EQ(decoded.Kind, ReplyKind::Registers);
    EXPECT_EQ(decoded.Extended, extended);
    EXPECT_EQ(Lba48Of(decoded.Registers), extended ? 0xBA9876543210 : 0x543210u);
    EXPECT_EQ(decoded.Registers.HobCount, extended ? 0x01 : 0x00);
  }
}

class PassThroughLbaTest : public ::testing::Test {
 protected:
  void Start(uint64_t sectors, const std::string& faults = "") {
    image_ = folder_.File("card.img");
    ASSERT_TRUE(MakeSparseImage(image_, sectors));
    EmulatedDriveConfig drive;
    drive.ImagePath = image_;
    if (!faults.empty()) {
      folder_.Write("faults.txt", faults);
      drive.FaultsPath = folder_.File("faults.txt");
    }
    std::string error;
    std::unique_ptr<LibataEndpoint> endpoint =
        CreateLibataEndpoint(drive, EmulatedHost::Piix, error);
    ASSERT_NE(endpoint, nullptr) << error;
    // The raw pointer is taken before the move empties the unique_ptr; it is good for as long as
    // bus_ lives.
    endpoint_ = endpoint.get();
    bus_ = std::make_unique<PassThroughPortBus>(std::move(endpoint));
    bus_->SetNotice([this](const std::string& line) { notices_ += line + "\n"; });
    UsePassThroughBus(bus_.get());
    // Fixed-format sense does not carry the cylinder registers, so without descriptor sense a
    // failing sector's address could not be read back in full.
    ASSERT_TRUE(WriteDescriptorSense(*endpoint_, true));
    ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
    Drive.LbaMode = 1;
  }
  void TearDown() override {
    // The port bus was set from a plain pointer to bus_, so it is cleared before the bus is
    // destroyed.
    SetPortBus(nullptr);
    bus_.reset();
  }
  std::span<uint8_t> Area() { return {Drive.TransferBuffer, size_t{kTransferBufferSize}}; }
  std::vector<uint8_t> ImageBytes(uint64_t lba, size_t bytes) {
    return ::ImageBytes(image_, lba, bytes);
  }
  // The task file's 48-bit address, the high halves read with HOB.
  static uint64_t Shown48() {
    const uint64_t low = ReadRegister(RegSectorNumber) | ReadRegister(RegCylinderLow) << 8 |
                         ReadRegister(RegCylinderHigh) << 16;
    // 88h is 08h with HOB, bit 7, set: the same three registers now give their high halves. For
    // 300000001 = 11E1A301h the first read gives E1A301h and this one 11h, joined by the shift of
    // 24.
    WriteRegister(Drive.ControlRegister, 0x88);
    const uint64_t high = ReadRegister(RegSectorNumber) | ReadRegister(RegCylinderLow) << 8 |
                          ReadRegister(RegCylinderHigh) << 16;
    WriteRegister(Drive.ControlRegister, 0x08);
    return high << 24 | low;
  }

  emutest::TempFolder folder_;
  std::string image_;
  LibataEndpoint* endpoint_ = nullptr;
  std::unique_ptr<PassThroughPortBus> bus_;
  std::string notices_;
};

// Three sectors from 0FFFFFFEh end at 10000000h and so straddle the 28-bit boundary; those from
// k200GiB - 3 end on the last sector, 419430399.
TEST_F(PassThroughLbaTest, SectorsBeyond28BitsLandAtTheirOffsetsAndReadBack) {
  Start(k200GiB);
  ASSERT_TRUE(DriveHasLba48(0));
  for (const uint64_t lba : {uint64_t{30000000}, uint64_t{0x0FFFFFFE}, k200GiB - 3}) {
    SCOPED_TRACE(lba);
    // The pattern starts from the low byte of lba (80h, FEh, FDh), so data from another of the
    // three places does not match.
    for (int i = 0; i < 3 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 5 + lba);
    const std::vector<uint8_t> sent(Drive.TransferBuffer, Drive.TransferBuffer + 3 * 512);
    Drive.Lba = lba;
    ASSERT_EQ(WriteSectors(0, Area(), 3), ResultOk);
    EXPECT_EQ(ImageBytes(lba, sent.size()), sent);
    // Cleared so that the written data still in the buffer cannot pass for a read.
    std::memset(Drive.TransferBuffer, 0, 3 * 512);
    Drive.Lba = lba;
    ASSERT_EQ(ReadSectors(0, Area(), 3), ResultOk);
    EXPECT_EQ(std::vector<uint8_t>(Drive.TransferBuffer, Drive.TransferBuffer + 3 * 512), sent);
    EXPECT_EQ(Drive.Lba, lba + 3);
  }
  EXPECT_EQ(notices_, "");
}

TEST_F(PassThroughLbaTest, FailureBeyond28BitsShowsItsLbaThroughHob) {
  Start(k200GiB, "unc 300000001\n");
  Drive.Lba = 300000000;
  // The verify passes 300000000 and stops at the next sector. The mask keeps the low byte, where
  // UNC is 40h.
  EXPECT_EQ(VerifySectors(0, Area(), 4) & 0xFF, 0x40);
  EXPECT_EQ(Shown48(), 300000001u);
  Drive.Lba = k200GiB - 1;
  EXPECT_EQ(VerifySectors(0, Area(), 2) & 0xFF, 0x10) << "IDNF past the end";
  EXPECT_EQ(Shown48(), k200GiB);
}

// dtf over the pass-through: the high halves the drive returned, read with
// HOB, make the 48-bit LBA of the failing sector; HOB is cleared again.
TEST_F(PassThroughLbaTest, TaskFileShowsTheReturned48BitLba) {
  Start(k200GiB, "unc 300000001\n");
  Drive.Lba = 300000000;
  EXPECT_EQ(VerifySectors(0, Area(), 4) & 0xFF, 0x40);
  TestConsole console;
  ShowTaskFile();
  // 300000001 = 11E1A301h.
  EXPECT_NE(console.Output().find("HOB Sector : 11\nHOB Cyl    : 0000\nLBA48      : 300000001\n"),
            std::string::npos)
      << console.Output();
  // 01h is the low byte of 11E1A301h; with HOB still set the register would read 11h.
  EXPECT_EQ(ReadRegister(RegSectorNumber), 0x01);
}

// READ DMA EXT and WRITE DMA EXT: the same addressing as the PIO transfers,
// the EXTEND bit with the DMA protocol.
TEST_F(PassThroughLbaTest, DmaBeyond28BitsGoesByItsExtForm) {
  AtaTaskRegisters r;
  r.Command = kReadDmaExt;
  // 0Dh is the DMA protocol, 6, shifted left once, plus EXTEND in bit 0. The next check keeps the
  // read opcode in r: the direction bit, 08h, follows the protocol argument and is clear in 26h.
  EXPECT_EQ(BuildAtaCdb(r, AtaProtocol::DmaDataIn, 0, true)[1], 0x0D);
  EXPECT_EQ(BuildAtaCdb(r, AtaProtocol::DmaDataOut, 0, true)[2], 0x26);
  Start(k200GiB, "unc 300000002\n");
  for (const uint64_t lba : {uint64_t{0x0FFFFFFD}, k200GiB - 4}) {
    SCOPED_TRACE(lba);
    for (int i = 0; i < 4 * 512; ++i) Drive.TransferBuffer[i] = static_cast<uint8_t>(i * 3 + lba);
    const std::vector<uint8_t> sent(Drive.TransferBuffer, Drive.TransferBuffer + 4 * 512);
    Drive.Lba = lba;
    ASSERT_EQ(WriteDma(0, Area(), 4), ResultOk) << notices_;
    EXPECT_EQ(ImageBytes(lba, sent.size()), sent);
    EXPECT_EQ(Drive.Lba, lba + 4);
    Drive.Lba = lba;
    ASSERT_EQ(ReadDma(0, Area(), 4), ResultOk) << notices_;
    EXPECT_EQ(std::vector<uint8_t>(Drive.TransferBuffer, Drive.TransferBuffer + 4 * 512), sent);
  }
  // 256 sectors, the most one command takes: count 0100h, high half 1.
  std::vector<uint8_t> big(256 * 512, 0xEE);
  // The loop above wrote the first of these sectors (0FFFFFFDh + 3), not the other 255. The EEh
  // fill shows wherever the read brings nothing.
  Drive.Lba = 0x10000000;
  ASSERT_EQ(ReadDma(0, big, 256), ResultOk) << notices_;
  EXPECT_EQ(Drive.Lba, 0x10000000u + 256);
  EXPECT_EQ(big, ImageBytes(0x10000000, big.size()));
  EXPECT_EQ(ReadDma(0, big, 257), ResultRefused);
  // Sectors 300000000 and 300000001 arrive before the bad one, so Drive.Lba ends on the failing
  // sector.
  Drive.Lba = 300000000;
  EXPECT_EQ(ReadDma(0, Area(), 4), ErrorUNC);
  EXPECT_EQ(Drive.Lba, 300000002u) << "past the two sectors that arrived";
  EXPECT_EQ(Shown48(), 300000002u);
  Drive.Lba = k200GiB - 2;
  EXPECT_EQ(ReadDma(0, Area(), 4), ErrorIDNF) << "past the end of the drive";
  EXPECT_EQ(Drive.Lba, k200GiB);
  EXPECT_EQ(notices_, "");
}

// READ DMA and WRITE DMA give back the registers the drive returned, as the
// PIO transfers do: a failure's sector, in the 48-bit form's register pairs
// beyond the 28-bit reach; a clean command's end.
TEST_F(PassThroughLbaTest, DmaGivesBackTheRegistersTheDriveReturned) {
  Start(k200GiB, "unc 1002\nunc 300000002\nwritefail 300000005\n");
  // A failure shows the failing sector, a clean command its last one: 300000010 + 4 - 1 =
  // 300000013, one less than where Drive.Lba ends up.
  struct Case {
    const char* name;
    bool write;
    uint64_t lba;
    uint16_t result;
    uint64_t shownAt;  // the LBA the registers show
  };
  for (const Case& c : {
           Case{"28-bit read, a bad sector", false, 1000, ErrorUNC, 1002},
           Case{"48-bit read, a bad sector", false, 300000000, ErrorUNC, 300000002},
           Case{"48-bit write, a failing sector", true, 300000004, ErrorABRT, 300000005},
           Case{"48-bit read, all good", false, 300000010, ResultOk, 300000013},
       }) {
    Drive.Lba = c.lba;
    AtaTaskRegisters out;
    const uint16_t result = c.write ? WriteDma(0, Area(), 4, &out) : ReadDma(0, Area(), 4, &out);
    EXPECT_EQ(result & 0xFF, c.result & 0xFF) << c.name;
    EXPECT_EQ((out.Command & StatusERR) != 0, c.result != ResultOk) << c.name;
    EXPECT_EQ(out.Features, c.result == ResultOk ? 0 : c.result) << c.name;
    // The start address picks the form: 1000 is read from the 28-bit layout, the others from the
    // register pairs.
    EXPECT_EQ(c.lba > kLba28Limit ? Lba48Of(out) : Lba28Of(out), c.shownAt) << c.name;
  }
  // Refused before anything was sent: the registers given are left alone.
  AtaTaskRegisters out;
  out.Count = 0x5A;
  EXPECT_EQ(ReadDma(0, Area(), 257, &out), ResultRefused);
  EXPECT_EQ(out.Count, 0x5A);
  EXPECT_EQ(notices_, "");
}

}  // namespace
