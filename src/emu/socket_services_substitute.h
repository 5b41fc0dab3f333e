// A PC Card Socket Services driver of our own: it answers the functions the
// tool calls and performs card accesses on emulated sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/socket_services_driver.h"

// What sits in one socket. An empty socket has none.
class PcCardSlot {
 public:
  virtual ~PcCardSlot() = default;
  virtual uint8_t ReadIoByte(uint32_t port) = 0;
  virtual void WriteIoByte(uint32_t port, uint8_t value) = 0;
  virtual uint16_t ReadIoWord(uint32_t port) = 0;
  virtual void WriteIoWord(uint32_t port, uint16_t value) = 0;
  virtual uint8_t ReadAttribute(uint32_t offset) = 0;
  virtual void WriteAttribute(uint32_t offset, uint8_t value) = 0;
};

// Return codes left in AH.
constexpr uint8_t kSsSuccess = 0x00;
constexpr uint8_t kSsBadAdapter = 0x01;
constexpr uint8_t kSsBadSocket = 0x0B;
constexpr uint8_t kSsBadFunction = 0x15;

class SocketServicesSubstitute final : public SocketServicesDriver {
 public:
  // installed false: the interrupt is unclaimed and every call comes back
  // with the registers untouched.
  SocketServicesSubstitute(bool installed, int adapters, int socketsPerAdapter);

  // socket counts from 1, as the tool numbers them. The slot is not owned.
  void InsertCard(int adapter, int socket, PcCardSlot* card);

  void Interrupt(SsRegisterBlock& registers) override;

 private:
  // nullptr with AH set and carry on when adapter or socket do not exist.
  bool FindSocket(SsRegisterBlock& registers, PcCardSlot*& card);
  void ReadPort(SsRegisterBlock& registers);
  void WritePort(SsRegisterBlock& registers);

  bool installed_;
  int adapters_;
  int socketsPerAdapter_;
  std::vector<PcCardSlot*> cards_;  // adapters_ x socketsPerAdapter_
};
