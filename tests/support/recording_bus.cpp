/*
 * Records what the tool does to its port bus and Socket Services driver, and supplies the answers.
 * A read takes the next scripted value first and falls back to standing ones; reads and writes
 * share one ordered access list, from which the text logs and counts are built. The Socket
 * Services double picks its answer by AH and may pass I/O on to a port bus, so one transfer can
 * show up both as a recorded call and as a port access.
 */
#include "support/recording_bus.h"

#include <cstdio>

namespace {
std::string Line(const PortAccess& access, bool withValue) {
  char text[32];
  const char* kind =
      access.Width == 16 ? (access.Write ? "outw" : "inw") : (access.Write ? "outb" : "inb");
  if (!withValue) {
    std::snprintf(text, sizeof text, "%s %X", kind, access.Port);
  } else if (access.Width == 16) {
    std::snprintf(text, sizeof text, "%s %X=%04X", kind, access.Port, access.Value);
  } else {
    std::snprintf(text, sizeof text, "%s %X=%02X", kind, access.Port, access.Value);
  }
  return text;
}
}  // namespace

// Byte and word scripts of one port are separate queues. With nothing scripted, value stays as it
// was, so callers preset their fallback in it.
bool RecordingBus::NextScripted(uint16_t port, uint8_t width, uint16_t& value) {
  auto found = scripts_.find({port, width});
  if (found == scripts_.end() || found->second.empty()) return false;
  value = found->second.front();
  found->second.pop_front();
  return true;
}

uint8_t RecordingBus::InByte(uint16_t port) {
  uint16_t value = 0xFF;
  if (!NextScripted(port, 8, value)) {
    auto set = bytes_.find(port);
    if (set != bytes_.end()) value = set->second;
  }
  Accesses.push_back({false, port, 8, value});
  return static_cast<uint8_t>(value);
}

uint16_t RecordingBus::InWord(uint16_t port) {
  uint16_t value = 0xFFFF;
  if (!NextScripted(port, 16, value)) {
    // The counter wins over a fixed word. Scripted reads do not advance it, and it wraps from
    // FFFFh to 0.
    if (auto counter = counters_.find(port); counter != counters_.end()) {
      value = counter->second++;
    } else if (auto set = words_.find(port); set != words_.end()) {
      value = set->second;
    }
  }
  Accesses.push_back({false, port, 16, value});
  return value;
}

void RecordingBus::OutByte(uint16_t port, uint8_t value) {
  Accesses.push_back({true, port, 8, value});
  // The access is already in the list when the hook runs. The hook gets a reference into that
  // vector, so it must not use it after causing further accesses on this bus.
  if (OnWrite) OnWrite(Accesses.back());
}

void RecordingBus::OutWord(uint16_t port, uint16_t value) {
  Accesses.push_back({true, port, 16, value});
  if (OnWrite) OnWrite(Accesses.back());
}

void RecordingBus::Script(uint16_t port, uint8_t value, int times) {
  for (int i = 0; i < times; ++i) scripts_[{port, 8}].push_back(value);
}

void RecordingBus::ScriptWord(uint16_t port, uint16_t value, int times) {
  for (int i = 0; i < times; ++i) scripts_[{port, 16}].push_back(value);
}

std::vector<std::string> RecordingBus::Log() const {
  std::vector<std::string> lines;
  for (const PortAccess& access : Accesses) lines.push_back(Line(access, true));
  return lines;
}

std::vector<std::string> RecordingBus::Compact() const {
  std::vector<std::string> lines;
  std::string last;
  int run = 0;
  auto flush = [&] {
    if (run == 0) return;
    lines.push_back(run == 1 ? last : last + " x" + std::to_string(run));
  };
  for (const PortAccess& access : Accesses) {
    // Words are compared without their values, so the differing data words of a sector still form
    // one run; byte accesses merge only when their values match too.
    std::string line = Line(access, access.Width == 8);
    if (run > 0 && line == last) {
      ++run;
      continue;
    }
    flush();
    last = line;
    run = 1;
  }
  // No later line closes the last run, so it is written here; with no accesses, run is 0 and
  // nothing is added.
  flush();
  return lines;
}

int RecordingBus::Count(bool write, uint16_t port, uint8_t width) const {
  int count = 0;
  for (const PortAccess& access : Accesses) {
    if (access.Write == write && access.Port == port && access.Width == width) ++count;
  }
  return count;
}

void RecordingSocketServices::Interrupt(SsRegisterBlock& registers) {
  // Copied before anything is changed, because AH is overwritten below and CallsOf looks for the
  // function number there.
  Calls.push_back(registers);
  if (!Installed) return;
  // DX is the high half of the address: DX=0001h with SI=0206h gives 10206h, which is above FFFFh
  // and so never reaches Ports.
  const uint32_t port = (static_cast<uint32_t>(registers.DX) << 16) |
                        (registers.AH == 0x91 ? registers.SI : registers.DI);
  const bool word = (registers.BH & 0x02) != 0;
  // Attribute memory needs BH to be exactly 01h; 03h has the word bit set and goes to Ports.
  const bool attribute = registers.BH == 0x01;
  switch (registers.AH) {
    case 0x80:
      registers.AL = Adapters;
      registers.CX = Signature;
      break;
    case 0x84:
      registers.BL = Sockets;
      break;
    case 0x91: {
      uint16_t value = 0xFFFF;
      if (!ReadValues.empty()) {
        registers.CX = ReadValues.front();
        ReadValues.pop_front();
        break;
      }
      if (attribute) {
        auto found = Attribute.find(port);
        value = found != Attribute.end() ? found->second : 0xFF;
      } else if (Ports != nullptr && port <= 0xFFFF) {
        value = word ? Ports->InWord(static_cast<uint16_t>(port))
                     : Ports->InByte(static_cast<uint16_t>(port));
      }
      // A byte read replaces CL and keeps CH: CX=1234h with a value of 50h becomes 1250h.
      registers.CX = word ? value : static_cast<uint16_t>((registers.CX & 0xFF00) | (value & 0xFF));
      break;
    }
    case 0x92:
      if (attribute) {
        Attribute[port] = static_cast<uint8_t>(registers.CX);
      } else if (Ports != nullptr && port <= 0xFFFF) {
        if (word) {
          Ports->OutWord(static_cast<uint16_t>(port), registers.CX);
        } else {
          Ports->OutByte(static_cast<uint16_t>(port), static_cast<uint8_t>(registers.CX));
        }
      }
      break;
    default:
      break;
  }
  // AH can be overwritten only now that the switch has used it. Unknown functions get the same
  // status and carry.
  registers.AH = Status;
  if (Carry) {
    registers.Flags |= kCarryFlag;
  } else {
    registers.Flags &= static_cast<uint16_t>(~kCarryFlag);
  }
}

std::vector<SsRegisterBlock> RecordingSocketServices::CallsOf(uint8_t function) const {
  std::vector<SsRegisterBlock> calls;
  for (const SsRegisterBlock& call : Calls) {
    if (call.AH == function) calls.push_back(call);
  }
  return calls;
}
