/*
 * Makes up IDENTIFY DEVICE data for a block device from its identity and size, without sending it
 * a command. The block is cleared first, so words not written here read as 0, and then filled word
 * by word, low byte first. No write checks the size of the block: it needs 176 bytes up to word
 * 87, and 208 when the 48-bit capacity is filled in.
 */
#include "access/reader_identify.h"

#include <algorithm>
#include <string>

#include "standard/task_file.h"

namespace {
void PutWord(std::span<uint8_t> block, int word, uint16_t value) {
  block[2 * word] = static_cast<uint8_t>(value);
  block[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// An IDENTIFY text: two characters a word, the first in the high byte,
// padded with spaces; characters outside printable ASCII become '.'.
void PutText(std::span<uint8_t> block, int first, int words, const std::string& text) {
  for (int i = 0; i < 2 * words; ++i) {
    char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
    if (c < 0x20 || c > 0x7E) c = '.';
    // i ^ 1 swaps each pair: of "AB", A lands in the second byte, the high one, and B in the
    // first. Text beyond 2 * words characters is cut.
    block[2 * first + (i ^ 1)] = static_cast<uint8_t>(c);
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  // An empty text makes the search return npos, which min turns into 0.
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return text;
}
}  // namespace

std::string ReaderModel(const BlockIdentity& identity) {
  const std::string vendor = Trimmed(identity.Vendor), product = Trimmed(identity.Product);
  if (vendor.empty() && product.empty()) return "block device";
  // At least one is empty, so joining them gives the other without a stray space.
  if (vendor.empty() || product.empty()) return vendor + product;
  return vendor + " " + product;
}

void BuildReaderIdentify(const BlockIdentity& identity, uint8_t multiple,
                         const ChsTranslation& current, std::span<uint8_t> block) {
  std::fill(block.begin(), block.end(), uint8_t{0});
  const uint64_t sectors = identity.Sectors;
  const bool lba48 = sectors > kLba28Limit;
  // The default geometry follows from the capacity alone; words 54 to 58 carry the current one,
  // which may differ.
  const ChsTranslation standard = DefaultTranslation(sectors);
  PutWord(block, 0, 0x0040);  // a fixed device
  PutWord(block, 1, static_cast<uint16_t>(standard.Cylinders));
  PutWord(block, 3, static_cast<uint16_t>(standard.Heads));
  PutWord(block, 6, static_cast<uint16_t>(standard.Sectors));
  PutText(block, 10, 10, Trimmed(identity.Serial));
  PutText(block, 23, 4, Trimmed(identity.Revision));
  PutText(block, 27, 20, ReaderModel(identity));
  PutWord(block, 47, 0x8000 | kReaderMostMultiple);
  PutWord(block, 49, 0x0300);  // LBA and DMA
  PutWord(block, 53, 0x0001);  // words 54-58 valid
  // Words 57 and 58 hold 32 bits, so a larger total is capped instead of wrapping.
  const uint64_t currentTotal = std::min<uint64_t>(current.Total(), 0xFFFFFFFF);
  PutWord(block, 54, static_cast<uint16_t>(current.Cylinders));
  PutWord(block, 55, static_cast<uint16_t>(current.Heads));
  PutWord(block, 56, static_cast<uint16_t>(current.Sectors));
  PutWord(block, 57, static_cast<uint16_t>(currentTotal));
  PutWord(block, 58, static_cast<uint16_t>(currentTotal >> 16));
  // Bit 8 marks the setting as valid: 16 gives 0x0110, and 0 leaves the word empty.
  PutWord(block, 59, multiple != 0 ? static_cast<uint16_t>(0x0100 | multiple) : 0);
  // A larger device shows the limit here and its full count in words 100 to 103.
  const uint64_t lba28 = std::min<uint64_t>(sectors, kLba28Limit);
  PutWord(block, 60, static_cast<uint16_t>(lba28));
  PutWord(block, 61, static_cast<uint16_t>(lba28 >> 16));
  // Bit 14 marks the word as valid. Bit 10 is 48-bit support here and its enabled state in word
  // 86; both follow lba48 and must agree.
  PutWord(block, 83, static_cast<uint16_t>(0x4000 | (lba48 ? 0x0400 : 0)));
  PutWord(block, 84, 0x4000);
  PutWord(block, 86, static_cast<uint16_t>(lba48 ? 0x0400 : 0));
  PutWord(block, 87, 0x4000);
  if (lba48) {
    // Lowest word first: 0x123456789 sectors give 0x6789, 0x2345, 0x0001 and 0.
    for (int word = 100; word <= 103; ++word)
      PutWord(block, word, static_cast<uint16_t>(sectors >> (16 * (word - 100))));
  }
}
