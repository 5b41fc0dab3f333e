#include "emu/socket_services_substitute.h"

#include "emu/ata_bus.h"

namespace {
constexpr uint8_t kGetAdapterCount = 0x80;
constexpr uint8_t kInquireAdapter = 0x84;
constexpr uint8_t kReadPort = 0x91;
constexpr uint8_t kWritePort = 0x92;

void Succeed(SsRegisterBlock& r) {
  r.AH = kSsSuccess;
  r.Flags &= static_cast<uint16_t>(~kCarryFlag);
}

void Fail(SsRegisterBlock& r, uint8_t code) {
  r.AH = code;
  r.Flags |= kCarryFlag;
}

// A read that reaches no card leaves what a floating bus gives, never the
// value of an earlier call.
void FloatingRead(SsRegisterBlock& r) {
  if (r.BH & kSsWordAccess) {
    r.CX = 0xFFFF;
  } else {
    r.CX = static_cast<uint16_t>(r.CX | 0x00FF);
  }
}
}  // namespace

SocketServicesSubstitute::SocketServicesSubstitute(bool installed, int adapters,
                                                   int socketsPerAdapter)
    : installed_(installed),
      adapters_(adapters < 0 ? 0 : adapters),
      socketsPerAdapter_(socketsPerAdapter < 0 ? 0 : socketsPerAdapter),
      sockets_(static_cast<size_t>(adapters_) * static_cast<size_t>(socketsPerAdapter_)) {}

void SocketServicesSubstitute::InsertCard(int adapter, int socket, PcCardSlot* card) {
  if (adapter < 0 || adapter >= adapters_ || socket < 1 || socket > socketsPerAdapter_) return;
  Socket& place = sockets_[static_cast<size_t>(adapter * socketsPerAdapter_ + socket - 1)];
  place.Card = card;
  place.Data = card != nullptr ? card->DataRegister(place.DataPort) : nullptr;
  // The socket a word or a register last went to may be this one.
  wordHead_[0] = wordHead_[1] = registerHead_[0] = registerHead_[1] = 0;
  place.Registers = card != nullptr ? card->TaskRegisters(place.RegisterBase) : nullptr;
}

// Port reads and writes first, and among them the data words, which a
// transfer moves with one call each, and the task-file registers, which every
// command writes and every status poll reads: they go straight to the
// drives, with no further call and as few tests as tell them apart.
void SocketServicesSubstitute::Interrupt(SsRegisterBlock& r) {
  const uint32_t head = Head(r);
  if (head == wordHead_[0] && PortOf(r, r.SI) == wordPort_[0]) [[likely]] {
    Succeed(r);
    r.CX = wordBus_[0]->ReadData();
    return;
  }
  if (head == wordHead_[1] && PortOf(r, r.DI) == wordPort_[1]) [[likely]] {
    Succeed(r);
    wordBus_[1]->WriteData(r.CX);
    return;
  }
  if (head == registerHead_[0]) {
    const uint32_t reg = PortOf(r, r.SI) - registerBase_[0];
    if (reg - 1u < 7u) {
      Succeed(r);
      r.CX = static_cast<uint16_t>((r.CX & 0xFF00) |
                                   registerBus_[0]->ReadRegister(static_cast<int>(reg)));
      return;
    }
  } else if (head == registerHead_[1]) {
    const uint32_t reg = PortOf(r, r.DI) - registerBase_[1];
    if (reg - 1u < 7u) {
      Succeed(r);
      registerBus_[1]->WriteRegister(static_cast<int>(reg), static_cast<uint8_t>(r.CX));
      return;
    }
  }
  if (!installed_) return;
  const unsigned function = r.AH;
  const unsigned adapter = r.AL, place = r.BL - 1u;
  if (function - kReadPort <= 1u && adapter < static_cast<unsigned>(adapters_) &&
      place < static_cast<unsigned>(socketsPerAdapter_)) [[likely]] {
    const Socket& socket =
        sockets_.data()[adapter * static_cast<unsigned>(socketsPerAdapter_) + place];
    const bool read = function == kReadPort;
    const uint32_t port = PortOf(r, read ? r.SI : r.DI);
    if (r.BH & kSsWordAccess) {
      if (port == socket.DataPort && socket.Data != nullptr) {
        wordHead_[read ? 0 : 1] = head;
        wordPort_[read ? 0 : 1] = port;
        wordBus_[read ? 0 : 1] = socket.Data;
        Succeed(r);
        if (read) {
          r.CX = socket.Data->ReadData();
        } else {
          socket.Data->WriteData(r.CX);
        }
        return;
      }
    } else if (!(r.BH & kSsAttributeAccess)) {
      const uint32_t reg = port - socket.RegisterBase;
      if (reg - 1u < 7u && socket.Registers != nullptr) {
        registerHead_[read ? 0 : 1] = head;
        registerBase_[read ? 0 : 1] = socket.RegisterBase;
        registerBus_[read ? 0 : 1] = socket.Registers;
        Succeed(r);
        if (read) {
          r.CX = static_cast<uint16_t>((r.CX & 0xFF00) |
                                       socket.Registers->ReadRegister(static_cast<int>(reg)));
        } else {
          socket.Registers->WriteRegister(static_cast<int>(reg), static_cast<uint8_t>(r.CX));
        }
        return;
      }
    }
  }
  if (function == kReadPort) {
    ReadPort(r);
  } else if (function == kWritePort) {
    WritePort(r);
  } else {
    OtherFunction(r);
  }
}

void SocketServicesSubstitute::OtherFunction(SsRegisterBlock& r) {
  switch (r.AH) {
    case kGetAdapterCount:
      r.AL = static_cast<uint8_t>(adapters_);
      r.CX = kSocketServicesSignature;
      Succeed(r);
      break;
    case kInquireAdapter:
      // The information area is left alone: its size travels in a field the
      // caller may not have set, and the tool reads nothing from it.
      if (r.AL >= adapters_) {
        Fail(r, kSsBadAdapter);
        break;
      }
      r.BL = static_cast<uint8_t>(socketsPerAdapter_);
      r.BH = static_cast<uint8_t>(socketsPerAdapter_);  // one I/O window per socket
      r.CX = 0;                                         // no error detection units
      Succeed(r);
      break;
    default:
      Fail(r, kSsBadFunction);
      break;
  }
}

const SocketServicesSubstitute::Socket* SocketServicesSubstitute::Refuse(SsRegisterBlock& r,
                                                                         uint8_t code) {
  Fail(r, code);
  return nullptr;
}

void SocketServicesSubstitute::ReadPort(SsRegisterBlock& r) {
  const Socket* socket = FindSocket(r);
  if (socket == nullptr || socket->Card == nullptr) {
    FloatingRead(r);
    return;
  }
  const uint32_t port = (static_cast<uint32_t>(r.DX) << 16) | r.SI;
  if (r.BH & kSsWordAccess) {
    r.CX = socket->Card->ReadIoWord(port);  // data words took the short way in Interrupt
  } else if (r.BH & kSsAttributeAccess) {
    r.CX = static_cast<uint16_t>((r.CX & 0xFF00) | socket->Card->ReadAttribute(port));
  } else {
    // Registers 1-7 took the short way in Interrupt.
    r.CX = static_cast<uint16_t>((r.CX & 0xFF00) | socket->Card->ReadIoByte(port));
  }
}

void SocketServicesSubstitute::WritePort(SsRegisterBlock& r) {
  const Socket* socket = FindSocket(r);
  if (socket == nullptr || socket->Card == nullptr) return;
  const uint32_t port = (static_cast<uint32_t>(r.DX) << 16) | r.DI;
  if (r.BH & kSsWordAccess) {
    socket->Card->WriteIoWord(port, r.CX);  // data words took the short way in Interrupt
  } else if (r.BH & kSsAttributeAccess) {
    socket->Card->WriteAttribute(port, static_cast<uint8_t>(r.CX));
  } else {
    socket->Card->WriteIoByte(port, static_cast<uint8_t>(r.CX));
  }
}
