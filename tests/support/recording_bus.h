// Test doubles for the two doors to a drive: port buses and a Socket Services
// driver that record every access in order and answer from a script or from
// fixed values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "access/port_bus.h"
#include "access/socket_services_driver.h"

struct PortAccess {
  bool Write = false;  // false: a read
  uint16_t Port = 0;
  uint8_t Width = 8;   // 8 or 16 bits
  uint16_t Value = 0;  // the value read or written
  bool operator==(const PortAccess&) const = default;
};

// Reads answer, in this order: the next scripted value for that port and
// width; the word counter of the port (word reads); the port's set value;
// FFh / FFFFh, as ports that nothing decodes.
class RecordingBus : public PortBus {
 public:
  uint8_t InByte(uint16_t port) override;
  uint16_t InWord(uint16_t port) override;
  void OutByte(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;

  // The next `times` byte (word) reads of the port give value.
  void Script(uint16_t port, uint8_t value, int times = 1);
  void ScriptWord(uint16_t port, uint16_t value, int times = 1);
  // The value a read gives once the port's script is used up.
  void Set(uint16_t port, uint8_t value) { bytes_[port] = value; }
  void SetWord(uint16_t port, uint16_t value) { words_[port] = value; }
  // Unscripted word reads of the port give start, start + 1, ...
  void CountWords(uint16_t port, uint16_t start) { counters_[port] = start; }
  // Called after every write is recorded; a test may script replies to it.
  std::function<void(const PortAccess&)> OnWrite;

  std::vector<PortAccess> Accesses;

  // One line per access: "inb 1F7=50", "outb 1F6=A0", "inw 1F0=1234",
  // "outw 1F0=0005".
  std::vector<std::string> Log() const;
  // As Log, but data word accesses without their values, and runs of the same
  // line merged into "line xN": ["outb 1F7=20", "inb 1F7=58 x2", "inw 1F0 x256"].
  std::vector<std::string> Compact() const;
  // Accesses of one direction, port and width.
  int Count(bool write, uint16_t port, uint8_t width = 8) const;
  void ClearLog() { Accesses.clear(); }

 private:
  std::map<std::pair<uint16_t, uint8_t>, std::deque<uint16_t>> scripts_;
  std::map<uint16_t, uint8_t> bytes_;
  std::map<uint16_t, uint16_t> words_;
  std::map<uint16_t, uint16_t> counters_;
  bool NextScripted(uint16_t port, uint8_t width, uint16_t& value);
};

// Records every register block it is called with (all fields as they came)
// and answers: 80h with Adapters and Signature, 84h with Sockets, 91h and 92h
// with flags 00h or 02h on Ports (port DX:SI or DX:DI), with flags 01h on
// Attribute memory. ReadValues, when not empty, answers 91h instead, giving
// all of CX. AH and the carry flag come back as Status and Carry.
class RecordingSocketServices : public SocketServicesDriver {
 public:
  explicit RecordingSocketServices(PortBus* ports = nullptr) : Ports(ports) {}
  void Interrupt(SsRegisterBlock& registers) override;

  PortBus* Ports;
  bool Installed = true;  // false: the block comes back unchanged
  uint8_t Adapters = 1;
  uint16_t Signature = 0x5353;
  uint8_t Sockets = 2;
  uint8_t Status = 0;
  bool Carry = false;
  std::deque<uint16_t> ReadValues;
  std::map<uint32_t, uint8_t> Attribute;

  std::vector<SsRegisterBlock> Calls;
  // The calls of one function (AH).
  std::vector<SsRegisterBlock> CallsOf(uint8_t function) const;
};

// A bus with fixed port values that logs every access as text, "in 1F7",
// "out 1F6=A0", "inw 1F0", "outw 1F0=1234", in order.
class LoggingBus : public PortBus {
 public:
  uint8_t InByte(uint16_t port) override {
    Log("in " + Hex(port));
    return Bytes[port];
  }
  uint16_t InWord(uint16_t port) override {
    Log("inw " + Hex(port));
    uint16_t value = NextWord;
    NextWord = static_cast<uint16_t>(NextWord + 0x0101);
    return value;
  }
  void OutByte(uint16_t port, uint8_t value) override {
    Log("out " + Hex(port) + "=" + Hex(value));
  }
  void OutWord(uint16_t port, uint16_t value) override {
    Log("outw " + Hex(port) + "=" + Hex(value));
  }

  std::map<uint16_t, uint8_t> Bytes;
  uint16_t NextWord = 0x0100;
  std::vector<std::string> Accesses;

 private:
  static std::string Hex(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "%X", value);
    return text;
  }
  void Log(const std::string& entry) { Accesses.push_back(entry); }
};

// A direct-access drive on the primary channel without sectors of its own:
// IDENTIFY returns the words it is given, every other command succeeds at
// once unless told otherwise, and every byte written to a port is kept in
// order.
class ScriptedBus : public PortBus {
 public:
  uint16_t Words[256] = {};
  uint8_t IdentifyStatus = 0x58;  // ready, data requested
  int WritesAccepted = 1 << 30;   // WRITE SECTORS commands after these fail
  std::vector<std::pair<uint16_t, uint8_t>> Writes;

  void SetGeometry(uint16_t cylinders, uint16_t heads, uint16_t sectors) {
    Words[1] = cylinders;
    Words[3] = heads;
    Words[6] = sectors;
  }
  uint8_t InByte(uint16_t port) override {
    if (port == 0x1F1) return Failing() ? 0x04 : 0x00;
    if (port != 0x1F7 && port != 0x3F6) return 0x00;
    if (Failing()) return 0x51;
    return command_ == 0xEC ? IdentifyStatus : 0x58;
  }
  uint16_t InWord(uint16_t) override { return Words[next_++ % 256]; }
  void OutByte(uint16_t port, uint8_t value) override {
    Writes.emplace_back(port, value);
    if (port != 0x1F7) return;
    command_ = value;
    next_ = 0;
    if (value == 0x30) ++writeCommands_;
  }
  void OutWord(uint16_t, uint16_t) override {}
  int CommandsSent(uint8_t command) const {
    int count = 0;
    for (const auto& [port, value] : Writes)
      if (port == 0x1F7 && value == command) ++count;
    return count;
  }

 private:
  bool Failing() const { return command_ == 0x30 && writeCommands_ > WritesAccepted; }
  uint8_t command_ = 0;
  int writeCommands_ = 0;
  unsigned next_ = 0;
};
