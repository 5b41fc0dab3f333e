/*
 * Wraps the Socket Services calls as functions. Each call loads a function number and its inputs
 * into the shared SsBlock, hands the block to the installed driver and copies the results back
 * out. Registers that a wrapper does not set keep what the previous call left in them, and with no
 * driver installed the block stays as the wrapper filled it.
 */
#include "ata/socket_services.h"

SsRegisterBlock SsBlock;

namespace {
SocketServicesDriver* driver = nullptr;

uint16_t CallDriver() {
  if (driver != nullptr) driver->Interrupt(SsBlock);
  // AH becomes the low byte and carry becomes bit 15: AH 0x07 with carry set gives 0x8007.
  uint16_t status = SsBlock.AH;
  if (SsBlock.Flags & kCarryFlag) status |= 0x8000;
  return status;
}
}  // namespace

void SetSocketServicesDriver(SocketServicesDriver* newDriver) { driver = newDriver; }

uint16_t SsGetAdapterCount(uint8_t& adapterCount, uint16_t& signature) {
  SsBlock.AH = 0x80;
  uint16_t status = CallDriver();
  adapterCount = SsBlock.AL;
  signature = SsBlock.CX;
  return status;
}

bool SsDriverPresent() {
  // Cleared first, so that leftovers of an earlier call cannot pass for an answer when no driver
  // is installed.
  SsBlock.AL = 0;
  SsBlock.CX = 0;
  uint8_t adapterCount = 0;
  uint16_t signature = 0;
  SsGetAdapterCount(adapterCount, signature);
  return signature == kSocketServicesSignature && adapterCount > 0;
}

uint16_t SsInquireAdapter(uint8_t adapter, uint8_t* area, uint8_t& socketCount) {
  SsBlock.AH = 0x84;
  SsBlock.AL = adapter;
  SsBlock.ES = 0;
  SsBlock.DI = 0;
  SsBlock.EsDiArea = area;
  uint16_t status = CallDriver();
  socketCount = SsBlock.BL;
  return status;
}

uint16_t SsReadPort(uint8_t adapter, uint8_t socket, uint8_t flags, uint32_t port,
                    uint16_t& value) {
  SsBlock.AH = 0x91;
  SsBlock.AL = adapter;
  SsBlock.BL = socket;
  SsBlock.BH = flags;
  // The port is split into halves: 0x000101F0 gives DX 0x0001 and SI 0x01F0.
  SsBlock.DX = static_cast<uint16_t>(port >> 16);
  SsBlock.SI = static_cast<uint16_t>(port);
  uint16_t status = CallDriver();
  value = (flags & kSsWordAccess) ? SsBlock.CX : static_cast<uint16_t>(SsBlock.CX & 0xFF);
  return status;
}

uint16_t SsWritePort(uint8_t adapter, uint8_t socket, uint8_t flags, uint32_t port,
                     uint16_t value) {
  SsBlock.AH = 0x92;
  SsBlock.AL = adapter;
  SsBlock.BL = socket;
  SsBlock.BH = flags;
  SsBlock.DX = static_cast<uint16_t>(port >> 16);
  // The low half goes into DI here, where the read call uses SI.
  SsBlock.DI = static_cast<uint16_t>(port);
  if (flags & kSsWordAccess) {
    SsBlock.CX = value;
  } else {
    SsBlock.CX = static_cast<uint16_t>((SsBlock.CX & 0xFF00) | (value & 0xFF));  // CL only
  }
  return CallDriver();
}
