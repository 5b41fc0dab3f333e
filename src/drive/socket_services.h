// The four Socket Services calls the tool makes. All of them fill the one
// shared register block: what a call does not set keeps the value of the
// previous call. Each returns the driver's status: bit 15 the carry flag,
// bits 7-0 the AH left by the driver.
#pragma once

#include <cstdint>

#include "access/socket_services_driver.h"

extern SsRegisterBlock SsBlock;

// The driver every call goes to; nullptr behaves as an interrupt vector that
// no driver has claimed (the registers come back unchanged).
void SetSocketServicesDriver(SocketServicesDriver* driver);

namespace ss_call {
// Set only by SetSocketServicesDriver. Here so that the port calls, which a
// transfer makes once per data word, compile inline into the caller.
inline SocketServicesDriver* Driver = nullptr;

inline uint16_t CallDriver() {
  if (Driver != nullptr) Driver->Interrupt(SsBlock);
  uint16_t status = SsBlock.AH;
  if (SsBlock.Flags & kCarryFlag) status |= 0x8000;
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
  SsBlock.AH = 0x91;
  SsBlock.AL = adapter;
  SsBlock.BL = socket;
  SsBlock.BH = flags;
  SsBlock.DX = static_cast<uint16_t>(port >> 16);
  SsBlock.SI = static_cast<uint16_t>(port);
  const uint16_t status = ss_call::CallDriver();
  value = (flags & kSsWordAccess) ? SsBlock.CX : static_cast<uint16_t>(SsBlock.CX & 0xFF);
  return status;
}

inline uint16_t SsWritePort(uint8_t adapter, uint8_t socket, uint8_t flags, uint32_t port,
                            uint16_t value) {
  SsBlock.AH = 0x92;
  SsBlock.AL = adapter;
  SsBlock.BL = socket;
  SsBlock.BH = flags;
  SsBlock.DX = static_cast<uint16_t>(port >> 16);
  SsBlock.DI = static_cast<uint16_t>(port);
  if (flags & kSsWordAccess) {
    SsBlock.CX = value;
  } else {
    SsBlock.CX = static_cast<uint16_t>((SsBlock.CX & 0xFF00) | (value & 0xFF));  // CL only
  }
  return ss_call::CallDriver();
}
