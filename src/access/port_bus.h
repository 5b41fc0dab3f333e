// x86 port input and output, byte and word. Implemented by the host's real
// ports and by the emulated IDE channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual uint8_t InByte(uint16_t port) = 0;
  virtual uint16_t InWord(uint16_t port) = 0;
  virtual void OutByte(uint16_t port, uint8_t value) = 0;
  virtual void OutWord(uint16_t port, uint16_t value) = 0;
  // The selected drive went away (a card pulled out, its adapter removed):
  // no command reaches it any more. Ports that reach a drive directly
  // cannot tell.
  virtual bool SelectedDriveGone() { return false; }
  // The last command got no answer (a timeout, a host error, a reset by the
  // kernel): its result says nothing of the medium. Ports that reach a
  // drive directly cannot tell.
  virtual bool LastCommandLost() { return false; }
  // Whether the address registers after the last command name the sector it
  // failed at, as a drive's do; a reply that lacks some of them (fixed-format
  // sense behind the pass-through) names none.
  virtual bool FailingAddressKnown() { return true; }
  // String I/O: count word cycles at one port, as rep insw / rep outsw do.
  // The words are stored (taken) low byte first. By default one InWord or
  // OutWord per word.
  virtual void InWords(uint16_t port, uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const uint16_t word = InWord(port);
      bytes[2 * i] = static_cast<uint8_t>(word);
      bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  virtual void OutWords(uint16_t port, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      OutWord(port, static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
  }
  // Bus-master DMA. A bus with an engine takes the memory the next command
  // moves its data into or out of; the area serves that one command only,
  // whatever it is, and is forgotten after it. A bus without an engine (host
  // ports, an emulated channel) refuses: DMA commands cannot run there.
  virtual bool HasDmaEngine() const { return false; }
  virtual bool SetDmaArea(std::span<uint8_t> /*area*/) { return false; }
  // The most bytes the data of one command may hold on this bus, for the
  // selected drive; ports reach the drive itself and set no limit.
  virtual uint32_t MostDataBytes() { return UINT32_MAX; }
  // The block size READ and WRITE MULTIPLE may move on this bus for the
  // selected drive, whose own multiple setting is own sectors: own where the
  // blocks go as the drive moves them, 0 where they would land in the wrong
  // places (behind the pass-through, a kernel that takes another block size
  // or none).
  virtual uint8_t MultipleBlockSize(uint8_t own) { return own; }
  // While set, a command the bus refuses without sending it ends as aborted
  // without the bus's own line: the caller is trying whether the command
  // works (the DMA trial) and tells the outcome itself.
  virtual void QuietRefusals(bool /*quiet*/) {}
};
