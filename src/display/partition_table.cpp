// The four partition entries of a master boot record image. The 55h AAh
// signature is not looked at: whatever the sector holds is shown.
#include <cstdint>
#include <string>

#include "display/screens.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kTableOffset = 446;
constexpr int kEntrySize = 16;

std::string RightAligned(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

const char* SystemName(uint8_t type) {
  switch (type) {
    case 0x01:
      return "PRI DOS12  ";
    case 0x04:
      return "PRI DOS16  ";
    case 0x05:
      return "EXTEND     ";
    case 0x06:
      return "BIGDOS     ";
    case 0x07:
      return "OS/2 HPFS  ";
    default:
      return "           ";
  }
}

// The record's sector counts are unsigned: up to 4,294,967,295 sectors (2 TiB)
// each. Read as signed, a partition of more than 1 TiB would show a negative
// size.
uint32_t Unsigned32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Cylinder, head and sector of one end of a partition, from its three bytes.
std::string Place(const uint8_t* chs) {
  int cylinder = (chs[1] >> 6) * 256 + chs[2];
  return RightAligned(cylinder, 4) + " " + RightAligned(chs[0], 2) + "  " +
         RightAligned(chs[1] & 0x3F, 2);
}
}  // namespace

void ShowPartitionTable(const uint8_t* sector) {
  ConsoleWriteLine();
  ConsoleWriteLine(" Nr.  Boot  Sys        Start          End          Blocks  Rel Blocks");
  ConsoleWriteLine("            Indicator  Cyl  Hd Sec    Cyl  Hd Sec");
  ConsoleWriteLine();
  for (int n = 0; n < 4; ++n) {
    const uint8_t* entry = sector + kTableOffset + kEntrySize * n;
    std::string line = "  " + std::to_string(n) + "   ";
    line += entry[0] == 0x80 ? "YES   " : "NO    ";
    line += SystemName(entry[4]);
    line += Place(entry + 1) + "    ";
    line += Place(entry + 5) + "  ";
    line += RightAligned(Unsigned32(entry + 12), 8);
    line += RightAligned(Unsigned32(entry + 8), 8);
    ConsoleWriteLine(line);
  }
}
