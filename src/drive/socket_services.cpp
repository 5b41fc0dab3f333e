/*
 * Loads the register block in Drive.Wiring, runs CallDriver and copies the answers out of that
 * same block, which the next call overwrites.
 */
#include "drive/socket_services.h"

using ss_call::CallDriver;

void SetSocketServicesDriver(SocketServicesDriver* driver) { Drive.Wiring.SsDriver = driver; }

uint16_t SsGetAdapterCount(uint8_t& adapterCount, uint16_t& signature) {
  Drive.Wiring.SsBlock.AH = 0x80;
  uint16_t status = CallDriver();
  adapterCount = Drive.Wiring.SsBlock.AL;
  signature = Drive.Wiring.SsBlock.CX;
  return status;
}

bool SsDriverPresent() {
  Drive.Wiring.SsBlock.AL = 0;
  Drive.Wiring.SsBlock.CX = 0;
  uint8_t adapterCount = 0;
  uint16_t signature = 0;
  // The status is dropped; the signature and a nonzero count decide alone.
  SsGetAdapterCount(adapterCount, signature);
  return signature == kSocketServicesSignature && adapterCount > 0;
}

uint16_t SsInquireAdapter(uint8_t adapter, uint8_t* area, uint8_t& socketCount) {
  Drive.Wiring.SsBlock.AH = 0x84;
  Drive.Wiring.SsBlock.AL = adapter;
  Drive.Wiring.SsBlock.ES = 0;
  Drive.Wiring.SsBlock.DI = 0;
  Drive.Wiring.SsBlock.EsDiArea = area;
  uint16_t status = CallDriver();
  // Copied even when the call failed, so check the status before using socketCount.
  socketCount = Drive.Wiring.SsBlock.BL;
  return status;
}
