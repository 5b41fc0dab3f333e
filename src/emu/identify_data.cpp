#include "emu/identify_data.h"

#include <algorithm>

#include "standard/task_file.h"

namespace {

// ATA text order: the first character of each pair in the high byte, the
// field filled up with spaces.
void PutText(IdentifyWords& words, int first, int count, const std::string& text) {
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(2 * i);
    const uint8_t high = at < text.size() ? static_cast<uint8_t>(text[at]) : ' ';
    const uint8_t low = at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) : ' ';
    words[static_cast<size_t>(first + i)] = static_cast<uint16_t>((high << 8) | low);
  }
}

void PutCount(IdentifyWords& words, int lowWord, uint32_t value) {
  words[static_cast<size_t>(lowWord)] = static_cast<uint16_t>(value);
  words[static_cast<size_t>(lowWord + 1)] = static_cast<uint16_t>(value >> 16);
}

}  // namespace

std::string BarCodeSerial(const std::string& serial) { return "BC" + serial; }

IdentifyWords BuildIdentifyData(const IdentityFields& f) {
  IdentifyWords w{};
  w[0] = 0x848A;  // removable, not MFM, hard sectored, transfer rate > 10 Mb/s
  w[1] = static_cast<uint16_t>(f.Physical.Cylinders);
  w[3] = static_cast<uint16_t>(f.Physical.Heads);
  w[4] = static_cast<uint16_t>(f.Physical.Sectors * 512);  // unformatted bytes per track
  w[5] = 512;                                              // unformatted bytes per sector
  w[6] = static_cast<uint16_t>(f.Physical.Sectors);
  // Sectors per card, the high half in word 7 as a CompactFlash card has it
  // (as many as 32 bits hold).
  const uint64_t sectors = f.Physical.LbaSectors();
  const uint32_t perCard = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0xFFFFFFFF));
  w[7] = static_cast<uint16_t>(perCard >> 16);
  w[8] = static_cast<uint16_t>(perCard);
  PutText(w, 10, 10, f.Serial);
  w[20] = 2;  // dual port, multi sector buffer
  w[21] = 2;  // 1 KB
  w[22] = 4;  // ECC bytes on READ/WRITE LONG
  PutText(w, 23, 4, kFirmwareRevision);
  PutText(w, 27, 20, f.Model);
  w[47] = 0x8000 | kMaxMultipleCount;  // 80h above the largest multiple count
  w[48] = 0;                           // no doubleword I/O
  w[49] = 0x0200;                      // LBA supported, no DMA
  w[51] = 0x0200;                      // PIO timing mode 2
  w[52] = 0x0000;
  w[53] = 0x0001;  // words 54-58 valid
  w[54] = static_cast<uint16_t>(f.Current.Cylinders);
  w[55] = static_cast<uint16_t>(f.Current.Heads);
  w[56] = static_cast<uint16_t>(f.Current.Sectors);
  PutCount(w, 57, f.Current.TotalSectors());
  w[59] = f.MultipleCount != 0 ? static_cast<uint16_t>(0x0100 | f.MultipleCount) : 0;
  // The sectors 28-bit LBA reaches; the 48-bit set reports all of them.
  PutCount(w, 60, static_cast<uint32_t>(std::min<uint64_t>(sectors, kLba28Limit)));
  if (f.Lba48 || f.Smart) {
    w[83] = 0x4000;  // words 82-84 valid
    w[84] = 0x4000;
    w[87] = 0x4000;  // words 85-87 valid
  }
  if (f.Smart) {
    w[82] = 0x0001;  // SMART supported
    w[85] = 0x0001;  // and enabled
  }
  if (f.Lba48) {
    w[83] |= 0x0400;  // 48-bit set supported
    w[86] = 0x0400;   // and enabled
    for (int i = 0; i < 4; ++i) w[100 + i] = static_cast<uint16_t>(sectors >> (16 * i));
  }
  PutText(w, 138, 12, BarCodeSerial(f.Serial));
  return w;
}
