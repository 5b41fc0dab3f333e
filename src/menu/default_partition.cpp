/*
 * Checks a drive's geometry and fills the 16 bytes of a partition entry from it, either by
 * cylinders, heads and sectors or by an LBA sector count. The Problem function of a pair must
 * return an empty text before its Fill function is called, since the fills subtract and pack
 * without checks of their own.
 */
#include "menu/boot_record.h"

namespace {
void PutLittleEndian32(uint8_t* place, uint32_t value) {
  for (int i = 0; i < 4; ++i) place[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

std::string DefaultPartitionProblem(uint16_t cylinders, uint8_t heads, uint8_t sectors) {
  if (cylinders < 2) return "fewer than 2 cylinders";
  if (cylinders - 2 > 1023) return "last cylinder above 1023";
  if (heads < 2) return "fewer than 2 heads";
  if (sectors == 0) return "no sectors per track";
  if (sectors > 63) return "more than 63 sectors per track";
  return {};
}

void FillDefaultPartitionEntry(uint8_t* entry, uint16_t cylinders, uint8_t heads, uint8_t sectors,
                               uint32_t totalSectors) {
  const uint16_t lastCylinder = static_cast<uint16_t>(cylinders - 2);
  entry[0] = 0x80;
  entry[1] = 1;
  entry[2] = 0x01;
  entry[3] = 0x00;
  entry[4] = totalSectors < 65536 ? 0x04 : 0x06;
  entry[5] = static_cast<uint8_t>(heads - 1);
  // Cylinder bits 8 and 9 sit above the six sector bits: last cylinder 1022 with 63 sectors gives
  // 63 + 64 * 3 = 255 here and 254 in the next byte.
  entry[6] = static_cast<uint8_t>(sectors + 64 * (lastCylinder / 256));
  entry[7] = static_cast<uint8_t>(lastCylinder % 256);
  PutLittleEndian32(entry + 8, sectors);
  // Leaves out the first track and the last cylinder: 980/4/32 has 125440 sectors, less 5 * 32
  // makes 125280.
  PutLittleEndian32(entry + 12, totalSectors - (static_cast<uint32_t>(heads) + 1) * sectors);
}

std::string LbaPartitionProblem(uint8_t heads, uint8_t sectors, uint64_t lbaSectors) {
  if (heads < 2) return "fewer than 2 heads";
  if (sectors == 0) return "no sectors per track";
  if (sectors > 63) return "more than 63 sectors per track";
  if (lbaSectors <= sectors) return "no sectors after the first track";
  return {};
}

void FillLbaPartitionEntry(uint8_t* entry, uint8_t heads, uint8_t sectors, uint64_t lbaSectors) {
  entry[0] = 0x80;
  entry[1] = 1;
  entry[2] = 0x01;
  entry[3] = 0x00;
  entry[4] = kLbaPartitionType;
  entry[5] = static_cast<uint8_t>(heads - 1);
  entry[6] = static_cast<uint8_t>(0xC0 | sectors);  // cylinder bits 8-9 of 1023
  entry[7] = 0xFF;
  PutLittleEndian32(entry + 8, sectors);
  const uint64_t size = lbaSectors - sectors;
  PutLittleEndian32(entry + 12, static_cast<uint32_t>(size > 0xFFFFFFFF ? 0xFFFFFFFF : size));
}
