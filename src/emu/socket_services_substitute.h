// A PC Card Socket Services driver of our own: it answers the functions the
// tool calls and performs card accesses on emulated sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "access/socket_services_driver.h"

class AtaBus;

// What sits in one socket. An empty socket has none.
class PcCardSlot {
 public:
  virtual ~PcCardSlot() = default;
  // The drives whose 16-bit data register the card decodes at I/O port
  // port, if any. Word accesses to that port go to them straight from the
  // driver, with no dispatch through the card: a transfer is 256 of them
  // per sector.
  virtual AtaBus* DataRegister(uint32_t& port) {
    port = 0;
    return nullptr;
  }
  // The drives whose task-file registers 1 to 7 the card decodes at I/O
  // ports base + 1 to base + 7, if it has a drive that answers. Byte
  // accesses to those ports go to them straight from the driver as the data
  // words do: a command is six of them and every status poll one.
  virtual AtaBus* TaskRegisters(uint32_t& base) {
    base = 0;
    return nullptr;
  }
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
  struct Socket {
    PcCardSlot* Card = nullptr;  // nullptr: empty
    AtaBus* Data = nullptr;      // the card's data register, if it has one
    uint32_t DataPort = 0;
    AtaBus* Registers = nullptr;  // the card's task-file registers 1-7, if any
    uint32_t RegisterBase = 0;
  };
  // The socket the block names (AH success, carry off), or nullptr with AH
  // set and carry on when adapter or socket do not exist. Inline: every data
  // word passes here.
  const Socket* FindSocket(SsRegisterBlock& registers) {
    if (registers.AL >= adapters_) return Refuse(registers, kSsBadAdapter);
    if (registers.BL < 1 || registers.BL > socketsPerAdapter_)
      return Refuse(registers, kSsBadSocket);
    registers.AH = kSsSuccess;
    registers.Flags &= static_cast<uint16_t>(~kCarryFlag);
    return &sockets_[static_cast<size_t>(registers.AL * socketsPerAdapter_ + registers.BL - 1)];
  }
  static const Socket* Refuse(SsRegisterBlock& registers, uint8_t code);
  static uint32_t PortOf(const SsRegisterBlock& registers, uint16_t portLow) {
    return (static_cast<uint32_t>(registers.DX) << 16) | portLow;
  }
  void ReadPort(SsRegisterBlock& registers);
  void WritePort(SsRegisterBlock& registers);
  void OtherFunction(SsRegisterBlock& registers);

  // The call a transfer repeats, a data word read (0) or written (1) at the
  // data register of the socket a word last went to: known by its first
  // four bytes (AL, AH, BL, BH) and its port alone. 0: none (AH is never 0
  // in a port call).
  static uint32_t Head(const SsRegisterBlock& registers) {
    uint32_t head;
    std::memcpy(&head, &registers.AL, sizeof head);
    return head;
  }
  uint32_t wordHead_[2] = {0, 0};
  uint32_t wordPort_[2] = {0, 0};
  AtaBus* wordBus_[2] = {nullptr, nullptr};
  // Likewise the byte accesses to the task-file registers of the socket a
  // register was last read (0) or written (1) at.
  uint32_t registerHead_[2] = {0, 0};
  uint32_t registerBase_[2] = {0, 0};
  AtaBus* registerBus_[2] = {nullptr, nullptr};

  bool installed_;
  int adapters_;
  int socketsPerAdapter_;
  std::vector<Socket> sockets_;  // adapters_ x socketsPerAdapter_
};
