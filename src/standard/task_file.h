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

// The bytes of task-file register reg (1-5, as at the command block's
// offsets): the one written last and its previous content, the high half
// a 48-bit command takes. Both nullptr for another register.
struct TaskRegisterBytes {
  uint8_t* Low = nullptr;
  uint8_t* High = nullptr;
};
inline TaskRegisterBytes TaskRegister(AtaTaskRegisters& r, int reg) {
  switch (reg) {
    case 1:
      return {&r.Features, &r.HobFeatures};
    case 2:
      return {&r.Count, &r.HobCount};
    case 3:
      return {&r.Sector, &r.HobSector};
    case 4:
      return {&r.CylinderLow, &r.HobCylinderLow};
    case 5:
      return {&r.CylinderHigh, &r.HobCylinderHigh};
    default:
      return {};
  }
}

// The one rule of a write of task-file register reg (1-6) that every
// holder of a task file follows (the emulated drive, the pass-through):
// the address and count registers keep their previous content as the high
// half, as the 48-bit commands take them; the device register is replaced.
// False for another register.
inline bool WriteTaskRegister(AtaTaskRegisters& r, int reg, uint8_t value) {
  if (reg == 6) {
    r.Device = value;
    return true;
  }
  const TaskRegisterBytes bytes = TaskRegister(r, reg);
  if (bytes.Low == nullptr) return false;
  *bytes.High = *bytes.Low;
  *bytes.Low = value;
  return true;
}

// Register reg (2-6) of from, both halves, into to: what a later read of
// that register gives after a write. False for another register.
inline bool CopyTaskRegister(AtaTaskRegisters& to, AtaTaskRegisters& from, int reg) {
  if (reg == 6) {
    to.Device = from.Device;
    return true;
  }
  if (reg < 2) return false;
  const TaskRegisterBytes source = TaskRegister(from, reg);
  const TaskRegisterBytes target = TaskRegister(to, reg);
  if (source.Low == nullptr) return false;
  *target.Low = *source.Low;
  *target.High = *source.High;
  return true;
}
