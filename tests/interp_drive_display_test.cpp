/*
 * Checks the text that the drive information, hex dump, task file and variables screens print,
 * compared character by character. The identify tests start from a zeroed 512-byte block, fill in
 * single words, pass it to ShowDriveInformation and compare what the console captured. The task
 * file tests put a recording bus or an emulated card behind the register reads instead. The
 * screens take no test object: they read the shared Drive and Interp state and the installed bus
 * or driver, so a test sets these before the call and takes its own bus or driver out again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/screens.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "interp/variables_screen.h"
#include "support/drivecmds_fixture.h"
#include "support/recording_bus.h"

namespace {

using DisplayTest = DriveCommandTest;

// The empty braces value-initialize the array, so each word a test does not set reads as 0.
std::array<uint8_t, 512> Block() { return {}; }

// Stores word n low byte first at bytes 2n and 2n+1: word 8 = 4D00h puts 00h in byte 16 and 4Dh in
// byte 17. There is no range check, so n must stay within 0 to 255.
void PutWord(std::array<uint8_t, 512>& block, int n, uint16_t value) {
  block[2 * n] = static_cast<uint8_t>(value);
  block[2 * n + 1] = static_cast<uint8_t>(value >> 8);
}

// ATA order: the first character of each pair in the high byte.
void PutText(std::array<uint8_t, 512>& block, int firstWord, int words, const std::string& text) {
  std::string padded = text;
  // Resizing pads a short text with spaces and cuts a long one, so the whole field is overwritten.
  // An empty text therefore gives a field of spaces, which is not the same as leaving it zero.
  padded.resize(2 * words, ' ');
  for (int i = 0; i < words; ++i)
    PutWord(block, firstWord + i,
            static_cast<uint16_t>((static_cast<uint8_t>(padded[2 * i]) << 8) |
                                  static_cast<uint8_t>(padded[2 * i + 1])));
}

// One shorter than the 62 hyphens under the "Drive Information" title, so the two rules cannot
// share a constant.
const std::string kHyphens61(61, '-');

TEST_F(DisplayTest, DriveInformationOfAKnownDrive) {
  auto block = Block();
  PutWord(block, 1, 980);
  PutWord(block, 2, 981);
  PutWord(block, 3, 5);
  PutWord(block, 6, 17);
  // Sectors per card, high word first as on a CompactFlash card.
  PutWord(block, 7, 1);
  // With word 7 as the high half this is 1 * 65536 + 19712 = 85248. The geometry gives 980 * 5 *
  // 17 = 83300, so the expected capacity shows that these words are printed and not a product.
  PutWord(block, 8, 0x4D00);
  // The leading spaces are there to be trimmed: the screen shows SN123 at the start of its column.
  PutText(block, 10, 10, "  SN123");
  PutWord(block, 20, 2);
  // The buffer size counts 512-byte sectors, so 4 is shown as 2K; the type in word 20 selects the
  // words after it.
  PutWord(block, 21, 4);
  PutWord(block, 22, 4);
  PutText(block, 23, 4, "REV 1.0");
  PutText(block, 27, 20, "VELTRANIX TEST CARD");
  PutWord(block, 47, 0x8010);
  PutWord(block, 48, 1);
  // Bit 8 announces DMA. The mode number shown comes from the high byte of word 52, as the PIO
  // mode does from word 51.
  PutWord(block, 49, 0x0100);
  PutWord(block, 51, 0x0200);
  PutWord(block, 52, 0x0100);
  PutWord(block, 54, 490);
  PutWord(block, 55, 10);
  PutWord(block, 56, 17);
  // The current capacity has its low word first, the reverse of words 7 and 8, and makes the same
  // 85248.
  PutWord(block, 57, 0x4D00);
  PutWord(block, 58, 1);
  PutText(block, 138, 12, "BC-42");
  ShowDriveInformation(block.data());
  // The whole screen is compared, so this also proves that no LBA line follows the PIO line when
  // word 49 lacks the LBA bit 0200h.
  EXPECT_EQ(console_.Output(), "Drive Information \n" + std::string(62, '-') +
                                   "\n"
                                   "MODELL            : VELTRANIX TEST CARD\n"
                                   "FIRMWARE_REVISION : REV 1.0\n"
                                   "SERIAL_NUMBER     : SN123\n"
                                   "BAR_CODE_SERIAL   : BC-42\n"
                                   "\n"
                                   "Drive Parameters        Standard         Translation \n" +
                                   kHyphens61 +
                                   "\n"
                                   "Cylinder (remov)  :          981                490\n"
                                   "Cylinder (fixed)  :          980                490\n"
                                   "Heads             :            5                 10\n"
                                   "Sectors           :           17                 17\n"
                                   "Total Capacity    :        85248              85248\n"
                                   "\n"
                                   "Drive Options\n" +
                                   kHyphens61 +
                                   "\n"
                                   "BUFFER            : 2K dual port, multi sector\n"
                                   "ECC Bytes         : 4\n"
                                   "Doubleword I/O    : supported\n"
                                   "Multiple R/W Count: 16 Sectors\n"
                                   "DMA DTCT Mode     : 1\n"
                                   "PIO DTCT Mode     : 2\n");
}

// Word 47: the count in bits 0-7 behind the marker 80h in bits 8-15; a word
// without the marker is shown whole.
TEST_F(DisplayTest, MultipleCountOfWord47) {
  for (auto [word, text] :
       std::initializer_list<std::pair<uint16_t, const char*>>{{0x8010, "16 Sectors"},
                                                               {0x8001, "1 Sectors"},
                                                               {0x8000, "not supported"},
                                                               {0x0010, "16 Sectors"},
                                                               {0x0000, "not supported"},
                                                               {0x4010, "16400 Sectors"}}) {
    // Without this the search below could find the line of an earlier round.
    console_.ClearOutput();
    auto block = Block();
    PutWord(block, 47, word);
    ShowDriveInformation(block.data());
    EXPECT_NE(console_.Output().find(std::string("Multiple R/W Count: ") + text + "\n"),
              std::string::npos)
        << std::hex << word;
  }
}

TEST_F(DisplayTest, DriveInformationOfAZeroBlock) {
  auto block = Block();
  ShowDriveInformation(block.data());
  const std::string& out = console_.Output();
  // Only spaces are trimmed: the zero bytes stay in the texts.
  EXPECT_NE(out.find("MODELL            : " + std::string(40, '\0') + "\n"), std::string::npos);
  // Twelve words make 24 characters. The length is given explicitly because a zero byte would end
  // a C string.
  EXPECT_NE(out.find("BAR_CODE_SERIAL   : " + std::string(24, '\0') + "\n"), std::string::npos);
  EXPECT_NE(out.find("Heads             :            0                  0\n"), std::string::npos);
  // Size and type both 0 read as none, while size 1 with type 0 still prints "0K type not
  // specified".
  EXPECT_NE(out.find("BUFFER            :  none\nECC Bytes         : 0\n"), std::string::npos);
  EXPECT_NE(out.find("Doubleword I/O    : not supported\n"), std::string::npos);
  EXPECT_NE(out.find("Multiple R/W Count: not supported\n"), std::string::npos);
  // The two modes differ at zero: DMA depends on its bit in word 49, PIO prints the number 0.
  EXPECT_NE(out.find("DMA DTCT Mode     : not supported\nPIO DTCT Mode     : 0\n"),
            std::string::npos);
}

struct BufferCase {
  uint16_t size, type;
  const char* line;
};

class DriveBufferLineTest : public DriveCommandTest,
                            public testing::WithParamInterface<BufferCase> {};

TEST_P(DriveBufferLineTest, ShowsSizeAndType) {
  auto block = Block();
  PutWord(block, 21, GetParam().size);
  PutWord(block, 20, GetParam().type);
  ShowDriveInformation(block.data());
  // Including the start of the next line pins the end of the buffer line, so a type text with
  // something extra after it does not match.
  EXPECT_NE(console_.Output().find(std::string(GetParam().line) + "\nECC Bytes"), std::string::npos)
      << console_.Output();
}

// Halving the sector count rounds down: 1 gives 0K and 3 gives 1K. Type 4 has no text, so its line
// ends in the space after the size.
INSTANTIATE_TEST_SUITE_P(
    Display, DriveBufferLineTest,
    testing::Values(BufferCase{1, 0, "BUFFER            : 0K type not specified"},
                    BufferCase{64, 1, "BUFFER            : 32K single port, single sector"},
                    BufferCase{3, 3, "BUFFER            : 1K dual port, multi sector, read cache"},
                    BufferCase{8, 4, "BUFFER            : 4K "}));

TEST_F(DisplayTest, LargeCapacityIsUnsignedAndLowByteFirstText) {
  auto block = Block();
  PutWord(block, 7, 0x8000);
  // Together with word 7 this is 80000001h = 2147483649; printed as a signed 32-bit number it
  // would come out negative.
  PutWord(block, 8, 0x0001);
  // A drive that stores its characters low byte first shows them swapped.
  PutText(block, 27, 20, "");
  // Bytes 54 and 55 are word 27, the first of the model text. The high byte is shown first, so 'B'
  // from byte 55 comes before 'A'.
  block[54] = 'A';
  block[55] = 'B';
  ShowDriveInformation(block.data());
  EXPECT_NE(console_.Output().find("MODELL            : BA\n"), std::string::npos);
  EXPECT_NE(console_.Output().find("Total Capacity    :     2147483649                  0\n"),
            std::string::npos)
      << console_.Output();
}

struct LbaLinesCase {
  const char* name;
  uint16_t word49;
  uint32_t lba28;  // words 60-61
  bool lba48;
  std::string lines;  // after the PIO line
};

class DriveInformationLbaTest : public DriveCommandTest,
                                public testing::WithParamInterface<LbaLinesCase> {};

// 16383/16/63: the LBA lines follow the fixed ones only where LBA reaches
// more (or other) sectors than the geometry, or the 48-bit set is there.
TEST_P(DriveInformationLbaTest, LbaCapacityLinesOnlyWhereTheyTellMore) {
  const LbaLinesCase& c = GetParam();
  auto block = Block();
  // 16383 * 16 * 63 = 16514064 sectors, the number the SameAsGeometry case puts into words 60-61
  // to get no LBA line.
  PutWord(block, 1, 16383);
  PutWord(block, 3, 16);
  PutWord(block, 6, 63);
  PutWord(block, 49, c.word49);
  // Low word first: 33554432 = 02000000h stores 0000h here and 0200h in word 61.
  PutWord(block, 60, static_cast<uint16_t>(c.lba28));
  PutWord(block, 61, static_cast<uint16_t>(c.lba28 >> 16));
  if (c.lba48) {
    // Bit 10 reports the 48-bit set as supported here and as enabled in word 86; bit 14 marks word
    // 83 as valid.
    PutWord(block, 83, 0x4400);
    PutWord(block, 86, 0x0400);
    PutWord(block, 100, 0x0000);
    // Words 100-103 hold the 48-bit capacity from the lowest word up, so 1900h here counts 6400 *
    // 65536 sectors.
    PutWord(block, 101, 0x1900);  // 419430400
  }
  ShowDriveInformation(block.data());
  const std::string output = console_.Output();
  const size_t pio = output.find("PIO DTCT Mode     : 0\n");
  // Must stop the test: adding 22 to npos would wrap to 21 and compare an unrelated piece of the
  // screen.
  ASSERT_NE(pio, std::string::npos) << output;
  // The PIO line is 22 characters long with its newline. Comparing all that remains makes an empty
  // expectation mean that nothing follows.
  EXPECT_EQ(output.substr(pio + 22), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cards, DriveInformationLbaTest,
                         testing::Values(LbaLinesCase{"SameAsGeometry", 0x0200, 16514064, false,
                                                      ""},
                                         LbaLinesCase{"NoLbaBit", 0x0000, 33554432, false, ""},
                                         LbaLinesCase{"Beyond", 0x0200, 33554432, false,
                                                      "LBA Capacity      : 33554432 Sectors\n"},
                                         LbaLinesCase{"With48", 0x0200, 0x0FFFFFFF, true,
                                                      "LBA Capacity      : 268435455 Sectors\n"
                                                      "LBA48 Capacity    : 419430400 Sectors\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes from the drive go through the device-text path, so a terminal can
// keep control bytes off the screen.
TEST(DisplayDeviceText, IdentifyTextsAndDumpCharactersGoThroughDeviceText) {
  // These tests use no fixture, so they reset the shared state and create their console
  // themselves.
  ResetToolState();
  TestConsole console;
  auto block = Block();
  // Spaces are trimmed away, but zero bytes would stay and show up in the device text, so the
  // other three fields are blanked to leave the model alone.
  PutText(block, 10, 10, "");
  PutText(block, 23, 4, "");
  PutText(block, 27, 20, "AB\x1b[2J");
  PutText(block, 138, 12, "");
  ShowDriveInformation(block.data());
  EXPECT_EQ(console.DeviceText(), "AB\x1b[2J");
  console.ClearDeviceText();
  DumpBuffer(block.data());
  // One character for each of the 256 bytes dumped; the offsets and hex digits are the tool's own
  // text.
  EXPECT_EQ(console.DeviceText().size(), 256u);
}

// Text from outside the program (script words, @ variables, file names) takes
// the same path as drive bytes; the tool's own text never holds an escape.
TEST(DisplayDeviceText, ScriptTextAndFileNamesGoThroughDeviceText) {
  ResetToolState();
  TestConsole console;
  // An escape sequence that sets the window title of a terminal, ended by the bell character.
  const std::string title = "\x1b]2;owned\x07";
  for (const std::string& line :
       {"fn a" + title + ".bin", "echo " + title + " @filename", std::string("vars")}) {
    Interp.CommandLine = line;
    RunCommandLine();
  }
  // In order: the echoed word, the file name that @filename gives, then the file name again from
  // vars. The fn command itself adds nothing.
  EXPECT_EQ(console.DeviceText(), title + " a" + title + ".bin  " + "a" + title + ".bin");
  EXPECT_EQ(console.OwnText().find('\x1b'), std::string::npos) << console.OwnText();
  EXPECT_NE(console.OwnText().find("Filename       : "), std::string::npos);
}

TEST_F(DisplayTest, DumpOfZeros) {
  std::vector<uint8_t> zeros(256, 0);
  DumpBuffer(zeros.data());
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    char offset[5];
    snprintf(offset, sizeof offset, "%04X", i * 16);
    std::string line = std::string(" ") + offset + "  ";
    for (int b = 0; b < 16; ++b) line += "00 ";
    line += " " + std::string(16, '.');
    // 1 space, 4 offset digits, 2 spaces, 16 * 3 for the bytes, 1 space and 16 characters make 72.
    EXPECT_EQ(line.size(), 72u);
    // The newline comes before each line, so the dump ends without one.
    expected += "\n" + line;
  }
  EXPECT_EQ(console_.Output(), expected);
}

TEST_F(DisplayTest, DumpCharacterColumnAndOffsetFromBlockStart) {
  for (int i = 0; i < 256; ++i) Drive.TransferBuffer[1000 + i] = 0;
  for (int i = 0; i < 16; ++i) Drive.TransferBuffer[1000 + i] = static_cast<uint8_t>(0x41 + i);
  // The boundary values of the character column: 20h, 7Fh, 80h and FEh are passed through, while
  // the codes below 20h and FFh become dots.
  const uint8_t specials[16] = {0x20, 0x1F, 0xFF, 0x7F, 0x80, 0xFE, 0x00, 0x0A,
                                0x0D, 0x09, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
  std::memcpy(Drive.TransferBuffer + 1016, specials, 16);
  DumpBuffer(Drive.TransferBuffer + 1000);
  const std::string& out = console_.Output();
  // A line is 73 characters with its leading newline. Its offset is 0000 although the data starts
  // at 1000 in the transfer buffer.
  EXPECT_EQ(out.substr(0, 73),
            "\n 0000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  EXPECT_EQ(out.substr(73, 73),
            "\n 0010  20 1F FF 7F 80 FE 00 0A 0D 09 30 31 32 33 34 35   ..\x7f\x80\xfe....012345");
  EXPECT_NE(out.find("\n 00F0  "), std::string::npos);
  EXPECT_NE(out.back(), '\n');
}

TEST_F(DisplayTest, TaskFileReadsInOrderAndWritesNothing) {
  RecordingBus bus;
  for (auto [port, value] : std::map<uint16_t, uint8_t>{{0x1F1, 0x04},
                                                        {0x1F2, 0x0A},
                                                        {0x1F3, 0xFE},
                                                        {0x1F4, 0x34},
                                                        {0x1F5, 0x12},
                                                        {0x1F6, 0xB3},
                                                        {0x1F7, 0x50},
                                                        {0x3F6, 0x51}})
    bus.Set(port, value);
  SetPortBus(&bus);
  ShowTaskFile();
  // The bus is a local object, so the global pointer has to be cleared before it goes out of
  // scope.
  SetPortBus(nullptr);
  // The cylinder joins two registers, 12h from 1F5 as the high byte and 34h from 1F4 as the low
  // one; the log below shows the high one read first.
  EXPECT_EQ(console_.Output(),
            "Error      : 00000100\n"
            "Count      : 0A\n"
            "Sector     : FE\n"
            "Cylinder   : 1234\n"
            "Drv/Head   : 10110011\n"
            "Status     : 01010000\n"
            "Alt Status : 01010001\n");
  // Byte reads only, in this order, and no write.
  EXPECT_EQ(bus.Log(),
            (std::vector<std::string>{"inb 1F1=04", "inb 1F2=0A", "inb 1F3=FE", "inb 1F5=12",
                                      "inb 1F4=34", "inb 1F6=B3", "inb 1F7=50", "inb 3F6=51"}));
}

// Through Socket Services the alternate status is the card's register 0Eh;
// offset 206h lies outside the card.
TEST_F(DisplayTest, TaskFileThroughSocketServicesReadsTheCardsAlternateStatus) {
  EmulationConfig config;
  EmulatedDriveConfig card;
  card.Location = "socket1";
  card.ImagePath = Path("card.img");
  config.Drives.push_back(card);
  std::string error;
  std::unique_ptr<Emulation> emulation = CreateEmulation(config, error);
  ASSERT_TRUE(emulation) << error;
  SetSocketServicesDriver(&emulation->Driver());
  Drive.Access = DriveAccess::SocketServices;
  Drive.ControlRegister = 0x0E;
  Drive.Adapter = 0;
  // Has to match the "socket1" location given to the emulated card above.
  Drive.Socket = 1;
  Run("dtf");
  // The driver belongs to the emulation, which is destroyed when the test returns.
  SetSocketServicesDriver(nullptr);
  // Error, count and sector 01 with cylinder 0 are the signature an ATA drive leaves in its
  // registers after a reset.
  EXPECT_EQ(console_.Output(),
            "Error      : 00000001\nCount      : 01\nSector     : 01\nCylinder   : 0000\n"
            "Drv/Head   : 10100000\nStatus     : 01010000\nAlt Status : 01010000\n");
}

TEST_F(DisplayTest, VariablesInDirectPortMode) {
  Drive.IoBase = 0x170;
  Drive.DriveNumber = 1;
  Drive.Cylinder = 65535;
  Drive.Head = 3;
  Drive.Sector = 17;
  Drive.SectorCount = 64;
  Interp.LoopCount = -1;
  // Shown as 32768: the offset is unsigned, unlike the loop count, which prints -1.
  Interp.BufferOffset = 0x8000;
  Interp.FileName = "dump.bin";
  ShowVariables();
  EXPECT_EQ(console_.Output(),
            "\n"
            "I/O Base   : $0170\n"
            "Drive      : 1\n"
            "Cylinder       : 65535\n"
            "Head           : 3\n"
            "Sector         : 17\n"
            "Count          : 64\n"
            "Max Sektor     : 32\n"
            "Max Head       : 2\n"
            "Increment Mode : 1\n"
            "loops          : -1\n"
            "Buffer Ofs     : 32768\n"
            "Filename       : dump.bin\n");
}

TEST_F(DisplayTest, VariablesInSocketServicesModeThroughVars) {
  Drive.Access = DriveAccess::SocketServices;
  Drive.Adapter = 1;
  Drive.Socket = 2;
  Interp.ScriptActive = true;  // vars prints in scripts too
  Run("vars");
  const std::string& out = console_.Output();
  // The first line takes 16 characters with both newlines and the second 15, so these 31 show that
  // the adapter and socket open the screen in place of the I/O base and drive.
  EXPECT_EQ(out.substr(0, 31), "\nAdapter    : 1\nSocket     : 2\n");
  EXPECT_EQ(out.find("I/O Base"), std::string::npos);
  EXPECT_EQ(out.find("Drive      : "), std::string::npos);
  EXPECT_NE(out.find("Filename       : \n"), std::string::npos);
}

}  // namespace
