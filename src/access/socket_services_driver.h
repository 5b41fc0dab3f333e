// The PC Card Socket Services driver, reached on a PC through software
// interrupt 1Ah: the caller fills a register block, the driver reads its
// inputs from it and leaves its outputs in it.
#pragma once

#include <cstdint>

struct SsRegisterBlock {
  uint8_t AL = 0, AH = 0, BL = 0, BH = 0;
  uint16_t CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0;
  uint16_t Flags = 0;  // bit 0: carry
  // The memory ES:DI points at. A real-mode far pointer cannot address this
  // process's memory, so the area travels beside the block.
  uint8_t* EsDiArea = nullptr;
};

constexpr uint16_t kCarryFlag = 0x0001;

// What a driver answers to GetAdapterCount in CX.
constexpr uint16_t kSocketServicesSignature = 0x5353;  // "SS"

// Access flags of the port calls, passed in BH.
constexpr uint8_t kSsByteAccess = 0x00;
constexpr uint8_t kSsWordAccess = 0x02;
constexpr uint8_t kSsAttributeAccess = 0x01;

class SocketServicesDriver {
 public:
  virtual ~SocketServicesDriver() = default;
  // One call of the driver (INT 1Ah with the block's registers).
  virtual void Interrupt(SsRegisterBlock& registers) = 0;
};
