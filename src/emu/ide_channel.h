// An emulated IDE channel on the port bus: the task file at its base
// (1F0h-1F7h or 170h-177h) and the control block (3F6h/3F7h or 376h).
#pragma once

#include "emu/ata_bus.h"
#include "emu/emulated_port_bus.h"

// The eight task-file ports. The data register is 16 bits wide: a byte
// access to it moves nothing (reads FFh).
class TaskFilePorts final : public PortDevice {
 public:
  explicit TaskFilePorts(AtaBus& bus) : bus_(bus) {}
  uint8_t InByte(uint16_t offset) override;
  void OutByte(uint16_t offset, uint8_t value) override;
  uint16_t InWord(uint16_t offset) override;
  void OutWord(uint16_t offset, uint16_t value) override;
  void InWords(uint16_t offset, uint8_t* bytes, size_t count) override;
  void OutWords(uint16_t offset, const uint8_t* bytes, size_t count) override;

 private:
  AtaBus& bus_;
};

// Alternate status / device control, and on the primary channel the drive
// address register one port above.
class ControlPorts final : public PortDevice {
 public:
  explicit ControlPorts(AtaBus& bus) : bus_(bus) {}
  uint8_t InByte(uint16_t offset) override;
  void OutByte(uint16_t offset, uint8_t value) override;

 private:
  AtaBus& bus_;
};

struct IdeChannel {
  AtaBus Bus;
  TaskFilePorts TaskFile{Bus};
  ControlPorts Control{Bus};
};
