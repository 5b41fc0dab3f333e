// A flash ATA card in a PC Card socket: sixteen consecutive registers at its
// I/O base (0-7 the task file, 0Eh alternate status / device control, 0Fh
// drive address) and attribute memory with the configuration option
// register at 200h, whose bit 7 holds the card in reset.
#pragma once

#include "emu/ata_bus.h"
#include "emu/socket_services_substitute.h"

constexpr uint32_t kCardIoBase = 0x1F0;
constexpr uint32_t kConfigurationOptionRegister = 0x200;
constexpr uint8_t kCorReset = 0x80;

class PcCard final : public PcCardSlot {
 public:
  // The drive is not owned; it may sit on an IDE channel as well.
  explicit PcCard(AtaDevice* device) : device_(device) { bus_.Attach(device); }

  uint8_t ReadIoByte(uint32_t port) override;
  void WriteIoByte(uint32_t port, uint8_t value) override;
  uint16_t ReadIoWord(uint32_t port) override;
  void WriteIoWord(uint32_t port, uint16_t value) override;
  uint8_t ReadAttribute(uint32_t offset) override;
  void WriteAttribute(uint32_t offset, uint8_t value) override;
  // An absent drive leaves the bus floating, which is what a word access to
  // the data port of an absent card reads as well.
  AtaBus* DataRegister(uint32_t& port) override {
    port = kCardIoBase;
    return &bus_;
  }
  // An absent drive reads FFh at every register (ReadIoByte), so only a
  // present one is reached straight.
  AtaBus* TaskRegisters(uint32_t& base) override {
    base = kCardIoBase;
    return device_->Present() ? &bus_ : nullptr;
  }

 private:
  bool Decodes(uint32_t port) const { return port >= kCardIoBase && port - kCardIoBase < 16; }
  AtaDevice* device_;
  AtaBus bus_;
  uint8_t configurationOption_ = 0;
};
