// The task file of one ATA command: the registers written to start it and
// read back when it ends. Every way of reaching a drive and the emulated
// drive exchange commands in this shape.
#pragma once

#include <cstdint>

struct AtaTaskRegisters {
  uint8_t Features = 0;  // the error register when it comes back
  uint8_t Count = 0;
  uint8_t Sector = 0;
  uint8_t CylinderLow = 0;
  uint8_t CylinderHigh = 0;
  uint8_t Device = 0;
  uint8_t Command = 0;  // the status register when it comes back
  // The previous content of registers 1 to 5: the high halves of a 48-bit
  // command's count and address, read back with HOB set in device control.
  uint8_t HobFeatures = 0;
  uint8_t HobCount = 0;
  uint8_t HobSector = 0;
  uint8_t HobCylinderLow = 0;
  uint8_t HobCylinderHigh = 0;
};

// Device register bit 6: the address is an LBA.
constexpr uint8_t kDeviceLba = 0x40;
// Device control bit 7: register reads return the previous content.
constexpr uint8_t kControlHob = 0x80;
// The largest sector count a 28-bit LBA command reaches (IDENTIFY words
// 60-61 hold at most this).
constexpr uint64_t kLba28Limit = 0x0FFFFFFF;
// A 48-bit LBA.
constexpr uint64_t kLba48Limit = 0xFFFFFFFFFFFFull;

// The 48-bit address of a task file, high halves first in the bits.
inline uint64_t Lba48Of(const AtaTaskRegisters& r) {
  return static_cast<uint64_t>(r.HobCylinderHigh) << 40 |
         static_cast<uint64_t>(r.HobCylinderLow) << 32 | static_cast<uint64_t>(r.HobSector) << 24 |
         static_cast<uint64_t>(r.CylinderHigh) << 16 | static_cast<uint64_t>(r.CylinderLow) << 8 |
         r.Sector;
}
inline void SetLba48(AtaTaskRegisters& r, uint64_t lba) {
  r.Sector = static_cast<uint8_t>(lba);
  r.CylinderLow = static_cast<uint8_t>(lba >> 8);
  r.CylinderHigh = static_cast<uint8_t>(lba >> 16);
  r.HobSector = static_cast<uint8_t>(lba >> 24);
  r.HobCylinderLow = static_cast<uint8_t>(lba >> 32);
  r.HobCylinderHigh = static_cast<uint8_t>(lba >> 40);
}
// The 28-bit address: its top four bits in the device register.
inline uint32_t Lba28Of(const AtaTaskRegisters& r) {
  return static_cast<uint32_t>(r.Device & 0x0F) << 24 |
         static_cast<uint32_t>(r.CylinderHigh) << 16 | static_cast<uint32_t>(r.CylinderLow) << 8 |
         r.Sector;
}
inline void SetLba28(AtaTaskRegisters& r, uint32_t lba) {
  r.Sector = static_cast<uint8_t>(lba);
  r.CylinderLow = static_cast<uint8_t>(lba >> 8);
  r.CylinderHigh = static_cast<uint8_t>(lba >> 16);
  r.Device = static_cast<uint8_t>((r.Device & 0xF0) | ((lba >> 24) & 0x0F));
}

// A write of task-file register reg (1-6, as at the command block's
// offsets): the address and count registers keep their previous content as
// the high half, as the 48-bit commands take them. False for another
// register.
inline bool WriteTaskRegister(AtaTaskRegisters& r, int reg, uint8_t value) {
  uint8_t* low = nullptr;
  uint8_t* high = nullptr;
  switch (reg) {
    case 1:
      low = &r.Features, high = &r.HobFeatures;
      break;
    case 2:
      low = &r.Count, high = &r.HobCount;
      break;
    case 3:
      low = &r.Sector, high = &r.HobSector;
      break;
    case 4:
      low = &r.CylinderLow, high = &r.HobCylinderLow;
      break;
    case 5:
      low = &r.CylinderHigh, high = &r.HobCylinderHigh;
      break;
    case 6:
      r.Device = value;
      return true;
    default:
      return false;
  }
  *high = *low;
  *low = value;
  return true;
}
