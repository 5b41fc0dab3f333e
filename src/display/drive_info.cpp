#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "drive/drive_reach.h"
#include "platform/terminal/console.h"

namespace {
// The lower-numbered word holds the low half: words 4000h and 0001h give 00014000h, 81920. From
// 80000000h on the result is negative.
int32_t IdLong(const uint8_t* identify, int lowWord) {
  uint32_t value = IdentifyWord(identify, lowWord) |
                   (static_cast<uint32_t>(IdentifyWord(identify, lowWord + 1)) << 16);
  return static_cast<int32_t>(value);
}

// Pads on the left to eight places; a longer number is kept whole and pushes what follows it to
// the right.
std::string Width8(long long value) {
  std::string text = std::to_string(value);
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return text;
}

// The texts come from the drive: the console keeps control bytes off a terminal.
void TextLine(const char* label, const std::string& deviceText) {
  ConsoleWrite(label);
  ConsoleWriteDeviceText(deviceText);
  ConsoleWriteLine();
}

void ParameterLine(const char* label, long long standard, long long translation) {
  ConsoleWriteLine(std::string(label) + Width8(standard) + std::string(11, ' ') +
                   Width8(translation));
}

// Word 21 counts 512-byte units, so half of it is K, rounded down: 5 gives "2K ". A type in word
// 20 above 3 leaves the size alone.
std::string BufferText(const uint8_t* identify) {
  uint16_t size = IdentifyWord(identify, 21);
  if (size == 0) return " none";
  std::string text = std::to_string(size / 2) + "K ";
  switch (IdentifyWord(identify, 20)) {
    case 0:
      return text + "type not specified";
    case 1:
      return text + "single port, single sector";
    case 2:
      return text + "dual port, multi sector";
    case 3:
      return text + "dual port, multi sector, read cache";
    default:
      return text;
  }
}
}  // namespace

void ShowDriveInformation(const uint8_t* identify) {
  const std::string hyphens61(61, '-');
  ConsoleWriteLine("Drive Information ");
  ConsoleWriteLine(std::string(62, '-'));
  TextLine("MODELL            : ", IdentifyText(identify, 27, 20));
  TextLine("FIRMWARE_REVISION : ", IdentifyText(identify, 23, 4));
  TextLine("SERIAL_NUMBER     : ", IdentifyText(identify, 10, 10));
  TextLine("BAR_CODE_SERIAL   : ", IdentifyText(identify, 138, 12));
  const std::string note = DescribeDriveReach().IdentityNote;
  if (!note.empty()) ConsoleWriteLine("IDENTITY          : " + note);
  ConsoleWriteLine();
  ConsoleWriteLine("Drive Parameters        Standard         Translation ");
  ConsoleWriteLine(hyphens61);
  ParameterLine("Cylinder (remov)  :     ", IdentifyWord(identify, 2), IdentifyWord(identify, 54));
  ParameterLine("Cylinder (fixed)  :     ", IdentifyWord(identify, 1), IdentifyWord(identify, 54));
  ParameterLine("Heads             :     ", IdentifyWord(identify, 3), IdentifyWord(identify, 55));
  ParameterLine("Sectors           :     ", IdentifyWord(identify, 6), IdentifyWord(identify, 56));
  ParameterLine("Total Capacity    :     ", IdentifySectorsPerCard(identify), IdLong(identify, 57));
  ConsoleWriteLine();
  ConsoleWriteLine("Drive Options");
  ConsoleWriteLine(hyphens61);
  ConsoleWriteLine("BUFFER            : " + BufferText(identify));
  ConsoleWriteLine("ECC Bytes         : " + std::to_string(IdentifyWord(identify, 22)));
  ConsoleWriteLine(std::string("Doubleword I/O    : ") +
                   ((IdentifyWord(identify, 48) & 1) ? "" : "not ") + "supported");
  // Since ATA-4 the high byte of word 47 is the marker 80h and the count is
  // the low byte; a word without the marker is shown whole, as older cards
  // give it.
  uint16_t multiple = IdentifyWord(identify, 47);
  if ((multiple & 0xFF00) == 0x8000) multiple &= 0x00FF;
  ConsoleWriteLine("Multiple R/W Count: " + (multiple == 0
                                                 ? std::string("not supported")
                                                 : std::to_string(multiple) + " Sectors"));
  bool dma = (IdentifyWord(identify, 49) & 0x0100) != 0;
  ConsoleWriteLine("DMA DTCT Mode     : " + (dma ? std::to_string(IdentifyWord(identify, 52) >> 8)
                                                 : std::string("not supported")));
  ConsoleWriteLine("PIO DTCT Mode     : " + std::to_string(IdentifyWord(identify, 51) >> 8));
  // A card beyond its geometry's reach, or with the 48-bit set: the sectors
  // LBA reaches.
  const uint64_t chs = static_cast<uint64_t>(IdentifyWord(identify, 1)) *
                       IdentifyWord(identify, 3) * IdentifyWord(identify, 6);
  const uint32_t lba28 = static_cast<uint32_t>(IdLong(identify, 60));
  const bool lba48 = IdentifyHasLba48(identify);
  if ((IdentifyWord(identify, 49) & 0x0200) != 0 && (lba28 != chs || lba48)) {
    ConsoleWriteLine("LBA Capacity      : " + std::to_string(lba28) + " Sectors");
    if (lba48) {
      ConsoleWriteLine("LBA48 Capacity    : " + std::to_string(IdentifyLba48Count(identify)) +
                       " Sectors");
    }
  }
}
