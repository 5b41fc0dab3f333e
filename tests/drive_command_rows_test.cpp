// One row per ATA command the tool issues, checked at each level a command
// passes: the registers, waits and data words on the recording bus, and
// what the emulated card makes of it, in CHS and, for a command with a
// 48-bit form, beyond the 28-bit reach. The row's kind (data in, data out,
// none) and its 48-bit form come from the command table, so a new command
// is a new row here.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "drive/control.h"
#include "drive/drive_state.h"
#include "drive/transfers.h"
#include "drive/waits.h"
#include "standard/ata_codes.h"
#include "standard/ata_protocols.h"
#include "support/ata_fixture.h"
#include "support/emu_fixture.h"

namespace {

using Log = std::vector<std::string>;
// The operation on drive, with its area and sector count.
using Operation = std::function<uint16_t(uint8_t drive, std::span<uint8_t> area, uint16_t count)>;

struct CommandCase {
  const char* name;
  uint8_t code;  // the command it sends in CHS
  Operation run;
  // Drive 1 at cylinder 0102h, head 13h, sector 5, two sectors, block size
  // 2, on a drive that answers every wait at once with status 58h and error
  // register 00h.
  Log bus;
  // A non-data command's result on the emulated card.
  uint16_t cardResult = ResultOk;
  // The operation works on count sectors at the current address and moves
  // the address past them (a transfer, a verify); else it addresses no
  // sectors (a diagnostic, a command that answers in the registers), and
  // its 48-bit form, if its row has one, is chosen by the drive's 48-bit
  // set alone.
  bool walks = true;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

const Log kAddress = {"outb 1F2=02", "outb 1F3=05", "outb 1F4=02", "outb 1F5=01"};

Log Join(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const CommandCase kCommands[] = {
    {"ReadSectors", kReadSectors,
     [](uint8_t d, auto area, uint16_t n) { return ReadSectors(d, area, n); },
     Join({{"outb 1F6=B3", "inb 1F7=58"},
           kAddress,
           {"inb 1F7=58", "outb 1F7=20", "inb 1F7=58 x2", "inw 1F0 x256", "inb 1F7=58 x2",
            "inw 1F0 x256"}})},
    {"ReadMultiple", kReadMultiple,
     [](uint8_t d, auto area, uint16_t n) {
       return ReadMultiple(d, area, static_cast<uint8_t>(n));
     },
     Join({{"outb 1F6=B3"}, kAddress, {"outb 1F7=C4", "inb 1F7=58 x2", "inw 1F0 x512"}})},
    {"WriteSectors", kWriteSectors,
     [](uint8_t d, auto area, uint16_t n) { return WriteSectors(d, area, n); },
     Join({{"outb 1F6=B3"},
           kAddress,
           {"outb 1F7=30", "inb 1F7=58 x2", "outw 1F0 x256", "inb 1F7=58 x3", "outw 1F0 x256",
            "inb 1F7=58"}})},
    {"WriteMultiple", kWriteMultiple,
     [](uint8_t d, auto area, uint16_t n) { return TransferPio(d, kWriteMultiple, area, n); },
     Join({{"outb 1F6=B3"},
           kAddress,
           {"outb 1F7=C5", "inb 1F7=58 x2", "outw 1F0 x512", "inb 1F7=58"}})},
    {"Verify", kReadVerify,
     [](uint8_t d, auto area, uint16_t n) { return VerifySectors(d, area, n); },
     Join({{"outb 1F6=B3"}, kAddress, {"outb 1F7=40", "inb 1F7=58 x2"}})},
    {"Diagnostics",
     kExecuteDiagnostics,
     [](uint8_t d, auto, uint16_t) { return ExecuteDiagnostics(d); },
     {"outb 1F6=B0", "outb 1F7=90", "inb 1F7=58", "inb 1F1=00"},
     0x0001,
     false},
    {"ExtendedError",
     kRequestExtendedError,
     [](uint8_t, auto, uint16_t) { return RequestExtendedError(); },
     {"outb 1F7=03", "inb 1F7=58", "inb 1F1=00"},
     ResultOk,
     false},
};

// The rows whose command has a 48-bit form.
std::vector<CommandCase> With48BitForm() {
  std::vector<CommandCase> rows;
  for (const CommandCase& c : kCommands) {
    if (AtaCommand(c.code).ExtendedForm != 0) rows.push_back(c);
  }
  return rows;
}

// ---- On the recording bus ------------------------------------------------

class CommandRowBusTest : public AtaTest, public testing::WithParamInterface<CommandCase> {};
using CommandRow48BitBusTest = CommandRowBusTest;

TEST_P(CommandRowBusTest, SendsItsRegistersWaitsAndData) {
  const CommandCase& c = GetParam();
  ASSERT_NE(FindAtaCommand(c.code), nullptr) << "the command table holds every command sent";
  Drive.Cylinder = 0x0102;
  Drive.Head = 0x13;
  Drive.Sector = 5;
  Drive.MultipleCount = 2;
  SetStatus(0x58);
  SetError(0x00);
  EXPECT_EQ(c.run(1, Buffer(), 2), ResultOk);
  EXPECT_EQ(bus.Compact(), c.bus);
}

// The 48-bit form: its code, after the register pairs (high halves first)
// of an operation that walks sectors, which moves the address on.
TEST_P(CommandRow48BitBusTest, BeyondThe28BitReachSendsIts48BitForm) {
  const CommandCase& c = GetParam();
  const AtaCommandProtocol& row = AtaCommand(c.code);
  Drive.LbaMode = 1;
  uint8_t* slot = Drive.IdentifyTable[0];
  slot[2 * 83 + 1] = 0x44;  // words 82-84 valid, 48-bit set supported
  slot[2 * 86 + 1] = 0x04;  // and enabled
  Drive.MultipleCount = 1;
  Drive.Lba = 0x123456789A;
  SetStatus(0x58);
  SetError(0x00);
  EXPECT_EQ(c.run(0, Buffer(), 1), ResultOk);
  Log writes;
  for (const std::string& entry : bus.Compact()) {
    if (entry.rfind("outb ", 0) == 0) writes.push_back(entry);
    if (entry.rfind("outb 1F7=", 0) == 0) break;
  }
  char code[16];
  std::snprintf(code, sizeof code, "outb 1F7=%02X", row.ExtendedForm);
  if (c.walks) {
    EXPECT_EQ(writes,
              (Log{"outb 1F6=E0", "outb 1F2=00", "outb 1F3=34", "outb 1F4=12", "outb 1F5=00",
                   "outb 1F2=01", "outb 1F3=9A", "outb 1F4=78", "outb 1F5=56", code}));
  } else {
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), code);
  }
  EXPECT_EQ(Drive.Lba, c.walks ? 0x123456789Bu : 0x123456789Au);
  ASSERT_NE(FindAtaCommand(row.ExtendedForm), nullptr);
  EXPECT_TRUE(FindAtaCommand(row.ExtendedForm)->Extended);
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandRowBusTest, testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rows, CommandRow48BitBusTest, testing::ValuesIn(With48BitForm()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- On the emulated card --------------------------------------------------

std::span<uint8_t> Area() {
  return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
}

std::vector<uint8_t> AreaBytes(size_t count) {
  return {Drive.TransferBuffer, Drive.TransferBuffer + count};
}

void Put(const std::vector<uint8_t>& data) {
  std::memset(Drive.TransferBuffer, 0, kTransferBufferSize);
  std::memcpy(Drive.TransferBuffer, data.data(), data.size());
}

class CommandRowCardTest : public emutest::EmulatedDriveTest,
                           public testing::WithParamInterface<std::tuple<uint8_t, CommandCase>> {
 protected:
  void StartCard(uint64_t sectors, int c = 0, int h = 0, int s = 0) {
    MakeCardImage(sectors);
    EmulationConfig config;
    config.Drives.push_back(emutest::EmulatedDrive("master", image_, c, h, s));
    if (std::get<0>(GetParam()) != 0) config.Drives.back().Location = "socket1";
    Start(config, std::get<0>(GetParam()));
  }
  static void At(uint16_t c, uint8_t h, uint8_t s) {
    Drive.Cylinder = c;
    Drive.Head = h;
    Drive.Sector = s;
  }
  // Runs the command on count sectors at the current address and checks
  // what its kind says it does; first is the LBA of that address.
  void RunAndCheck(const CommandCase& c, uint64_t first, uint16_t count) {
    const AtaCommandProtocol& row = AtaCommand(c.code);
    const std::vector<uint8_t> data = Pattern(c.code, count * 512u);
    const uint16_t cylinder = Drive.Cylinder;
    const uint8_t head = Drive.Head, sector = Drive.Sector;
    const uint64_t lba = Drive.Lba;
    if (row.Protocol == AtaProtocol::PioDataOut) {
      Put(data);
      EXPECT_EQ(c.run(0, Area(), count), ResultOk);
      EXPECT_EQ(ImageBytes(first, data.size()), data);
    } else if (row.Protocol == AtaProtocol::PioDataIn) {
      Put(data);
      ASSERT_EQ(WriteSectors(0, Area(), count), ResultOk);
      At(cylinder, head, sector);
      Drive.Lba = lba;
      std::memset(Drive.TransferBuffer, 0xEE, kTransferBufferSize);
      EXPECT_EQ(c.run(0, Area(), count), ResultOk);
      EXPECT_EQ(AreaBytes(data.size()), data);
    } else {
      EXPECT_EQ(c.run(0, Area(), count), c.cardResult);
    }
    EXPECT_EQ(Status(), emutest::kStatusReady) << "no transfer is left pending";
  }
};
using CommandRow48BitCardTest = CommandRowCardTest;

// Five sectors across a track end in blocks of 2, the last one short; the
// address moves on by the five.
TEST_P(CommandRowCardTest, CardCarriesItOut) {
  const CommandCase& c = std::get<1>(GetParam());
  StartCard(320 * 2 * 32, 320, 2, 32);
  ASSERT_EQ(SetMultipleMode(2), ResultOk);
  At(2, 0, 30);
  RunAndCheck(c, (2 * 2 + 0) * 32 + 29, 5);
  EXPECT_EQ(Drive.Cylinder, 2);
  EXPECT_EQ(Drive.Head, c.walks ? 1 : 0);
  EXPECT_EQ(Drive.Sector, c.walks ? 3 : 30);
}

// Beyond the 28-bit reach on a 200 GiB sparse card, by the row's 48-bit form.
TEST_P(CommandRow48BitCardTest, CardCarriesOutThe48BitForm) {
  const CommandCase& c = std::get<1>(GetParam());
  StartCard(419430400);
  ASSERT_EQ(IdentifyDrive(0, Drive.IdentifyTable[0]), ResultOk);
  ASSERT_EQ(SetMultipleMode(4), ResultOk);
  Drive.LbaMode = 1;
  const uint64_t lba = 0x10000000 + 12345;
  Drive.Lba = lba;
  RunAndCheck(c, lba, 7);
  EXPECT_EQ(Drive.Lba, c.walks ? lba + 7 : lba);
}

std::string CardCaseName(const testing::TestParamInfo<std::tuple<uint8_t, CommandCase>>& info) {
  return std::string(std::get<0>(info.param) == 0 ? "Ports" : "SocketServices") +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandRowCardTest,
                         testing::Combine(testing::Values(0, 1), testing::ValuesIn(kCommands)),
                         CardCaseName);
INSTANTIATE_TEST_SUITE_P(Rows, CommandRow48BitCardTest,
                         testing::Combine(testing::Values(0, 1),
                                          testing::ValuesIn(With48BitForm())),
                         CardCaseName);

}  // namespace
