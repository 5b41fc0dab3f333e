// The words of an IDENTIFY DEVICE block as they arrive: 256 little-endian
// 16-bit words, the first byte of each the low one.
#pragma once

#include <bit>
#include <cstdint>

inline uint16_t IdentifyWord(const uint8_t* identify, int n) {
  return static_cast<uint16_t>(identify[2 * n] | (identify[2 * n + 1] << 8));
}

// Words 7-8: the sectors of a flash card in its standard geometry, word 7
// the high half (as the cards' own standard has it).
inline uint32_t IdentifySectorsPerCard(const uint8_t* identify) {
  return static_cast<uint32_t>(IdentifyWord(identify, 7)) << 16 | IdentifyWord(identify, 8);
}

// Words 83 and 86: the 48-bit feature set supported (with the words' valid
// signature) and enabled.
inline bool IdentifyHasLba48(const uint8_t* identify) {
  const uint16_t word83 = IdentifyWord(identify, 83), word86 = IdentifyWord(identify, 86);
  return (word83 & 0xC000) == 0x4000 && (word83 & 0x0400) != 0 && (word86 & 0x0400) != 0;
}

// Words 100-103: the sectors 48-bit LBA reaches.
inline uint64_t IdentifyLba48Count(const uint8_t* identify) {
  uint64_t count = 0;
  for (int n = 103; n >= 100; --n) count = count << 16 | IdentifyWord(identify, n);
  return count;
}

// The sectors the drive claims: words 100-103 with the 48-bit set, else
// words 60-61 when LBA is supported (word 49 bit 9), else 0. Words 60-61
// hold at most 0FFFFFFFh, but a card may claim more there (QEMU's ide-cf
// does) without the 48-bit set that would reach them.
inline uint64_t IdentifyClaimedSectors(const uint8_t* identify) {
  if ((IdentifyWord(identify, 49) & 0x0200) == 0) return 0;
  if (IdentifyHasLba48(identify)) return IdentifyLba48Count(identify);
  return static_cast<uint64_t>(IdentifyWord(identify, 61)) << 16 | IdentifyWord(identify, 60);
}

// Every sector LBA reaches: as claimed, but without the 48-bit set no more
// than the 0FFFFFFFh sectors a 28-bit LBA addresses.
inline uint64_t IdentifyLbaSectors(const uint8_t* identify) {
  const uint64_t claimed = IdentifyClaimedSectors(identify);
  if (IdentifyHasLba48(identify) || claimed <= 0x0FFFFFFF) return claimed;
  return 0x0FFFFFFF;
}

// A CompactFlash card: word 0 holds the cards' signature 848Ah, or word 83
// (valid) shows the CFA feature set in bit 2. Word 0's bit 15 alone says
// nothing of ATAPI for such a card.
constexpr uint16_t kCompactFlashSignature = 0x848A;
inline bool IdentifyIsCompactFlash(const uint8_t* identify) {
  const uint16_t word83 = IdentifyWord(identify, 83);
  return IdentifyWord(identify, 0) == kCompactFlashSignature ||
         ((word83 & 0xC000) == 0x4000 && (word83 & 0x0004) != 0);
}

// Words 82 and 85 (with word 83's valid signature): SMART supported and
// enabled.
inline bool IdentifySmartSupported(const uint8_t* identify) {
  return (IdentifyWord(identify, 83) & 0xC000) == 0x4000 && (IdentifyWord(identify, 82) & 1) != 0;
}
inline bool IdentifySmartEnabled(const uint8_t* identify) {
  return IdentifySmartSupported(identify) && (IdentifyWord(identify, 85) & 1) != 0;
}

// The drive's multiple setting, the sectors of a READ/WRITE MULTIPLE block:
// word 59's current setting when valid (bit 8), a power of two and within
// word 47's most (its high byte 80h); else 0, no valid setting.
inline uint8_t IdentifyMultipleSetting(const uint8_t* identify) {
  const uint16_t word47 = IdentifyWord(identify, 47), word59 = IdentifyWord(identify, 59);
  if ((word47 >> 8) != 0x80 || (word59 & 0x100) == 0) return 0;
  const unsigned maximum = word47 & 0xFF, current = word59 & 0xFF;
  if (!std::has_single_bit(maximum) || !std::has_single_bit(current) || current > maximum) return 0;
  return static_cast<uint8_t>(current);
}
