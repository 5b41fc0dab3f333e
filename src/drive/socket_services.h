// The four Socket Services calls the tool makes. All of them fill the one
// shared register block: what a call does not set keeps the value of the
// previous call. Each returns the driver's status: bit 15 the carry flag,
// bits 7-0 the AH left by the driver.
#pragma once

#include <cstdint>

#include "access/socket_services_driver.h"
#include "drive/drive_state.h"

// The driver every call goes to; nullptr behaves as an interrupt vector that
// no driver has claimed (the registers come back unchanged).
void SetSocketServicesDriver(SocketServicesDriver* driver);

namespace ss_call {
// Here so that the port calls, which a transfer makes once per data word,
// compile inline into the caller. The driver and the register block are the
// drive state's wiring (Drive.Wiring).
inline uint16_t CallDriver() {
  if (SocketServicesDriver* driver = Drive.Wiring.SsDriver) driver->Interrupt(Drive.Wiring.SsBlock);
  uint16_t status = Drive.Wiring.SsBlock.AH;
  if (Drive.Wiring.SsBlock.Flags & kCarryFlag) status |= 0x8000;
  return status;
}
}  // namespace ss_call

uint16_t SsGetAdapterCount(uint8_t& adapterCount, uint16_t& signature);
// True when a driver answers function 80h with the signature and at least one
// adapter. AL and CX are cleared before the call, so a block left unchanged
// by an unclaimed vector never passes for an answer.
bool SsDriverPresent();
uint16_t SsInquireAdapter(uint8_t adapter, uint8_t* area, uint8_t& socketCount);

inline uint16_t SsReadPort(uint8_t adapter, uint8_t socket, uint8_t flags, uint32_t port,
                           uint16_t& value) {
  Drive.Wiring.SsBlock.AH = 0x91;
  Drive.Wiring.SsBlock.AL = adapter;
  Drive.Wiring.SsBlock.BL = socket;
  Drive.Wiring.SsBlock.BH = flags;
  Drive.Wiring.SsBlock.DX = static_cast<uint16_t>(port >> 16);
  Drive.Wiring.SsBlock.SI = static_cast<uint16_t>(port);
  const uint16_t status = ss_call::CallDriver();
  value = (flags & kSsWordAccess) ? Drive.Wiring.SsBlock.CX
                                  : static_cast<uint16_t>(Drive.Wiring.SsBlock.CX & 0xFF);
  return status;
}

inline uint16_t SsWritePort(uint8_t adapter, uint8_t socket, uint8_t flags, uint32_t port,
                            uint16_t value) {
  Drive.Wiring.SsBlock.AH = 0x92;
  Drive.Wiring.SsBlock.AL = adapter;
  Drive.Wiring.SsBlock.BL = socket;
  Drive.Wiring.SsBlock.BH = flags;
  Drive.Wiring.SsBlock.DX = static_cast<uint16_t>(port >> 16);
  Drive.Wiring.SsBlock.DI = static_cast<uint16_t>(port);
  if (flags & kSsWordAccess) {
    Drive.Wiring.SsBlock.CX = value;
  } else {
    Drive.Wiring.SsBlock.CX =
        static_cast<uint16_t>((Drive.Wiring.SsBlock.CX & 0xFF00) | (value & 0xFF));  // CL only
  }
  return ss_call::CallDriver();
}
