#include "emu/socket_services_substitute.h"

#include "ata/socket_services.h"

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
      cards_(static_cast<size_t>(adapters_) * static_cast<size_t>(socketsPerAdapter_), nullptr) {}

void SocketServicesSubstitute::InsertCard(int adapter, int socket, PcCardSlot* card) {
  if (adapter < 0 || adapter >= adapters_ || socket < 1 || socket > socketsPerAdapter_) return;
  cards_[static_cast<size_t>(adapter * socketsPerAdapter_ + socket - 1)] = card;
}

void SocketServicesSubstitute::Interrupt(SsRegisterBlock& r) {
  if (!installed_) return;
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
      r.CX = 0;                                          // no error detection units
      Succeed(r);
      break;
    case kReadPort:
      ReadPort(r);
      break;
    case kWritePort:
      WritePort(r);
      break;
    default:
      Fail(r, kSsBadFunction);
      break;
  }
}

bool SocketServicesSubstitute::FindSocket(SsRegisterBlock& r, PcCardSlot*& card) {
  card = nullptr;
  if (r.AL >= adapters_) {
    Fail(r, kSsBadAdapter);
    return false;
  }
  if (r.BL < 1 || r.BL > socketsPerAdapter_) {
    Fail(r, kSsBadSocket);
    return false;
  }
  card = cards_[static_cast<size_t>(r.AL * socketsPerAdapter_ + r.BL - 1)];
  Succeed(r);
  return true;
}

void SocketServicesSubstitute::ReadPort(SsRegisterBlock& r) {
  PcCardSlot* card = nullptr;
  if (!FindSocket(r, card) || card == nullptr) {
    FloatingRead(r);
    return;
  }
  const uint32_t port = (static_cast<uint32_t>(r.DX) << 16) | r.SI;
  if (r.BH & kSsWordAccess) {
    r.CX = card->ReadIoWord(port);
  } else if (r.BH & kSsAttributeAccess) {
    r.CX = static_cast<uint16_t>((r.CX & 0xFF00) | card->ReadAttribute(port));
  } else {
    r.CX = static_cast<uint16_t>((r.CX & 0xFF00) | card->ReadIoByte(port));
  }
}

void SocketServicesSubstitute::WritePort(SsRegisterBlock& r) {
  PcCardSlot* card = nullptr;
  if (!FindSocket(r, card) || card == nullptr) return;
  const uint32_t port = (static_cast<uint32_t>(r.DX) << 16) | r.DI;
  if (r.BH & kSsWordAccess) {
    card->WriteIoWord(port, r.CX);
  } else if (r.BH & kSsAttributeAccess) {
    card->WriteAttribute(port, static_cast<uint8_t>(r.CX));
  } else {
    card->WriteIoByte(port, static_cast<uint8_t>(r.CX));
  }
}
