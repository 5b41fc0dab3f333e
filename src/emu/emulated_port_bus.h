// The emulated I/O port space. Devices claim ranges of ports; a port that no
// device decodes reads FFh and ignores writes, as on an ISA bus with nothing
// driving the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "access/port_bus.h"

// A device that decodes a range of ports. Offsets are relative to the start
// of the range it was mapped at.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t InByte(uint16_t offset) = 0;
  virtual void OutByte(uint16_t offset, uint8_t value) = 0;
  // A 16-bit access. Devices with no 16-bit register at offset split it into
  // two byte accesses, low byte at offset, high byte at offset + 1, the way
  // the bus splits a word cycle to an 8-bit device.
  virtual uint16_t InWord(uint16_t offset);
  virtual void OutWord(uint16_t offset, uint16_t value);
  // count word cycles at one offset, low byte first; by default one InWord
  // or OutWord each.
  virtual void InWords(uint16_t offset, uint8_t* bytes, size_t count);
  virtual void OutWords(uint16_t offset, const uint8_t* bytes, size_t count);
};

class EmulatedPortBus final : public PortBus {
 public:
  // The device is not owned. A later range takes over the ports it shares
  // with an earlier one; at most 254 ranges.
  void Map(uint16_t first, uint16_t count, PortDevice* device);

  uint8_t InByte(uint16_t port) override;
  uint16_t InWord(uint16_t port) override;
  void OutByte(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override;
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override;

 private:
  struct Range {
    uint16_t First;
    uint16_t Count;
    PortDevice* Device;
  };
  // The range that takes a word cycle at port whole, or nullptr when the
  // bus splits it into two byte cycles.
  const Range* WordRange(uint16_t port) const {
    const Range* range = Find(port);
    return range != nullptr && port - range->First + 1 < range->Count ? range : nullptr;
  }
  const Range* Find(uint16_t port) const {
    const uint8_t index = owner_[port];
    return index == kNoOwner ? nullptr : &ranges_[index];
  }
  static constexpr uint8_t kNoOwner = 0xFF;
  std::vector<Range> ranges_;
  // The range that decodes each port.
  std::vector<uint8_t> owner_ = std::vector<uint8_t>(65536, kNoOwner);
};
