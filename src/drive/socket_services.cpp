/*
 * Keeps the one register block and makes the adapter queries on it. Each function loads its
 * inputs, runs CallDriver and copies the outputs at once, because the next call overwrites them.
 */
#include "drive/socket_services.h"

SsRegisterBlock SsBlock;

using ss_call::CallDriver;

void SetSocketServicesDriver(SocketServicesDriver* driver) { ss_call::Driver = driver; }

uint16_t SsGetAdapterCount(uint8_t& adapterCount, uint16_t& signature) {
  SsBlock.AH = 0x80;
  uint16_t status = CallDriver();
  adapterCount = SsBlock.AL;
  signature = SsBlock.CX;
  return status;
}

bool SsDriverPresent() {
  SsBlock.AL = 0;
  SsBlock.CX = 0;
  uint8_t adapterCount = 0;
  uint16_t signature = 0;
  // The returned status plays no part; signature and count decide.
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
