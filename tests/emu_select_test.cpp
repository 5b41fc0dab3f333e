// Drive positions: master and slave on a channel, the secondary channel,
// sockets, and what an empty position answers.
#include "drive/drive_state.h"
#include "support/emu_fixture.h"

namespace emutest {
namespace {

// The drives listed here are the only ones configured; the other settings keep the defaults of
// EmulationConfig. A test then steers its accesses through the global Drive: IoBase picks the
// channel, Adapter and Socket pick the card.
class EmuSelectTest : public EmulatedDriveTest {
 protected:
  // Mode 0 reaches the drives over ports, mode 1 through Socket Services.
  void StartWith(std::vector<EmulatedDriveConfig> drives, uint8_t mode = 0) {
    EmulationConfig config;
    config.Drives = std::move(drives);
    Start(config, mode);
  }
};

TEST_F(EmuSelectTest, MasterAndSlaveAnswerOnlyWhenSelected) {
  EmulatedDriveConfig master = EmulatedDrive("master", folder_.File("m.img"));
  master.Serial = "MASTER";
  EmulatedDriveConfig slave = EmulatedDrive("slave", folder_.File("s.img"), 100, 4, 16);
  slave.Serial = "SLAVE";
  StartWith({master, slave});
  EXPECT_EQ(IdentifyText(Identify(0), 10, 3), "MASTER");
  // Three words hold six characters, so the five letters of the serial come back padded with a
  // space.
  EXPECT_EQ(IdentifyText(Identify(1), 10, 3), "SLAVE ");
  // Both writes use sector 0/0/1, the slave's first. If they reached the same drive, the slave's
  // read below would return Pattern(2).
  WriteSectorsAt(1, 0, 0, 1, Pattern(1));
  WriteSectorsAt(0, 0, 0, 1, Pattern(2));
  EXPECT_EQ(ReadSectorsAt(1, 0, 0, 1, 1), Pattern(1));
  EXPECT_EQ(ReadSectorsAt(0, 0, 0, 1, 1), Pattern(2));
}

TEST_F(EmuSelectTest, CommandGoesOnlyToTheSelectedDrive) {
  StartWith({EmulatedDrive("master", folder_.File("m.img")),
             EmulatedDrive("slave", folder_.File("s.img"))});
  Select(1);
  Command(0x00);  // aborted by the slave
  EXPECT_EQ(Error(), 0x04);
  Select(0);
  // Had the master taken command 00h too, its status would show the error bit here.
  EXPECT_EQ(Status(), kStatusReady) << "the master saw no command";
}

TEST_F(EmuSelectTest, MissingSlaveReadsStatusZeroBesideAPresentMaster) {
  StartWith({EmulatedDrive("master", folder_.File("m.img"))});
  Select(1);
  EXPECT_EQ(Status(), 0x00);
  EXPECT_EQ(ReadRegister(Drive.ControlRegister), 0x00);
  Command(0xEC);
  EXPECT_EQ(Status(), 0x00) << "no drive takes the command";
  Select(0);
  // An IDENTIFY taken by the master would have left a data request pending, so plain ready shows
  // that it ignored the command.
  EXPECT_EQ(Status(), kStatusReady);
}

TEST_F(EmuSelectTest, MissingMasterReadsStatusZeroBesideAPresentSlave) {
  StartWith({EmulatedDrive("slave", folder_.File("s.img"))});
  Select(0);
  EXPECT_EQ(Status(), 0x00);
  Select(1);
  EXPECT_EQ(Status(), kStatusReady);
}

// A channel with no drive at all reads FFh, unlike the empty position beside a present drive,
// which reads 00h. Selecting a drive does not change that.
TEST_F(EmuSelectTest, EmptyChannelFloats) {
  StartWith({EmulatedDrive("master", folder_.File("m.img"))});
  Drive.IoBase = 0x170;
  EXPECT_EQ(Status(), 0xFF);
  EXPECT_EQ(ReadRegister(Drive.ControlRegister), 0xFF);
  Select(0);
  EXPECT_EQ(Status(), 0xFF);
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(EmuSelectTest, SecondaryChannelAt170) {
  StartWith({EmulatedDrive("secondary-slave", folder_.File("s2.img"))});
  Drive.IoBase = 0x170;
  // Word 1 of IDENTIFY is the cylinder count.
  EXPECT_EQ(Identify(1)[1], 320);
  Drive.IoBase = 0x1F0;
  Select(1);
  EXPECT_EQ(Status(), 0xFF) << "the primary channel is empty";
}

TEST_F(EmuSelectTest, DriveAddressRegisterShowsTheSelection) {
  StartWith({EmulatedDrive("master", folder_.File("m.img")),
             EmulatedDrive("slave", folder_.File("s.img"))});
  Select(0, 5);
  // The head bits and both drive select bits are active low. Head 5 inverts to 0Ah, which shifted
  // by two is 28h; bit 0 is clear for drive 0, so the register reads EAh.
  EXPECT_EQ(emulation_->Bus().InByte(0x3F7), 0x80 | 0x40 | ((~5 & 0x0F) << 2) | 0x02);
  Select(1, 0);
  // Head 0 inverts to 0Fh and now bit 1 is clear for drive 1, which gives FDh.
  EXPECT_EQ(emulation_->Bus().InByte(0x3F7), 0x80 | 0x40 | (0x0F << 2) | 0x01);
}

TEST_F(EmuSelectTest, DiagnosticsRunOnBothDrivesAndMasterReportsAFailedSlave) {
  folder_.Write("bad.txt", "diagnostic 03\n");
  EmulatedDriveConfig slave = EmulatedDrive("slave", folder_.File("s.img"));
  slave.FaultsPath = folder_.File("bad.txt");
  StartWith({EmulatedDrive("master", folder_.File("m.img")), slave});
  Select(1);
  // EXECUTE DRIVE DIAGNOSTIC is taken by both drives, whichever is selected.
  Command(0x90);
  EXPECT_EQ(Status(), kStatusReady) << "diagnostics select drive 0";
  // Code 01h says the master passed, and bit 7 adds that the slave failed. The slave's own code,
  // 03h, is read from the slave below.
  EXPECT_EQ(Error(), 0x81);
  Select(1);
  EXPECT_EQ(Error(), 0x03);
}

TEST_F(EmuSelectTest, SocketsOfBothAdaptersHoldTheirOwnCards) {
  EmulatedDriveConfig a = EmulatedDrive("socket2", folder_.File("a.img"));
  a.Serial = "A02";
  EmulatedDriveConfig b = EmulatedDrive("adapter1-socket1", folder_.File("b.img"));
  b.Serial = "B11";
  EmulationConfig config;
  config.Drives = {a, b};
  config.Adapters = 2;
  Start(config, 1);
  Drive.Adapter = 0;
  Drive.Socket = 2;
  EXPECT_EQ(IdentifyText(Identify(0), 10, 2), "A02 ");
  Drive.Adapter = 1;
  Drive.Socket = 1;
  EXPECT_EQ(IdentifyText(Identify(0), 10, 2), "B11 ");
  Drive.Adapter = 0;
  Drive.Socket = 1;
  EXPECT_EQ(Status(), 0xFF) << "an empty socket";
  // No card takes this IDENTIFY, so the data register keeps floating instead of delivering words.
  WriteRegister(7, 0xEC);
  EXPECT_EQ(ReadBytes(2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(EmuSelectTest, CardDecodesOnlyItsSixteenRegisters) {
  StartWith({EmulatedDrive("socket1", folder_.File("c.img"))}, 1);
  EXPECT_EQ(Status(), kStatusReady);
  EXPECT_EQ(ReadRegister(0x0E), kStatusReady);
  EXPECT_EQ(ReadRegister(0x206), 0xFF) << "1F0h + 206h lies outside the card";
  // The card decodes 1F0h to 1FFh, so 177h finds nothing.
  Drive.IoBase = 0x170;
  EXPECT_EQ(ReadRegister(7), 0xFF);
}

TEST_F(EmuSelectTest, DefaultCardIsOneDriveOnThePrimaryChannelAndInSocketOne) {
  StartDefault(0);
  WriteSectorsAt(0, 3, 1, 3, Pattern(8));  // over ports
  Drive.Access = DriveAccess::SocketServices;
  // Within the card's sixteen registers the control block sits at offset 0Eh, since the port
  // offset 206h is not decoded there.
  Drive.ControlRegister = 0x0E;
  EXPECT_EQ(ReadSectorsAt(0, 3, 1, 3, 1), Pattern(8));  // through the socket
  // One task file: what one path writes, the other reads.
  WriteRegister(3, 0x5C);
  Drive.Access = DriveAccess::Ports;
  EXPECT_EQ(ReadRegister(3), 0x5C);
}

TEST_F(EmuSelectTest, DefaultCardIsNotInASocketWhenThereAreNoAdapters) {
  EmulationConfig config;
  config.Adapters = 0;
  Start(config, 0);
  EXPECT_EQ(Status(), kStatusReady);
  // Starting from 0 makes sure that the FFh below was put there by the call.
  uint16_t value = 0;
  SsReadPort(0, 1, kSsByteAccess, 0x1F7, value);
  EXPECT_EQ(value, 0xFF);
}

}  // namespace
}  // namespace emutest
