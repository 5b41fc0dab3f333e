/*
 * Talks to a drive through a PassThroughEndpoint, one request and one reply at a time, and keeps
 * no state between calls. The probe sends IDENTIFY DEVICE and, once registers came back without an
 * error, takes the model, serial and multiple count out of the 512-byte block. The D_SENSE
 * functions work on the control mode page: both fetch it with MODE SENSE(10) and locate it in the
 * reply, and the writing one sends it back with that bit set or cleared.
 */
#include "access/pass_through_setup.h"

#include <vector>

#include "access/pass_through_cdb.h"
#include "standard/ata_codes.h"
#include "standard/identify_words.h"
#include "standard/scsi_codes.h"

namespace {
constexpr uint8_t kControlPage = 0x0A;
constexpr uint8_t kControlPageLength = 0x0A;
constexpr uint8_t kDescriptorSenseBit = 0x04;
constexpr size_t kHeaderLength = 8;
// Goes into a single CDB byte as the allocation length, so it must not exceed 255.
constexpr size_t kModeBufferLength = 64;

std::string TextOf(const std::vector<uint8_t>& words, int first, int last) {
  std::string model;
  // The first character of each pair sits in the high byte: the word 0x4142 gives "AB".
  for (int word = first; word <= last; ++word) {
    const uint16_t value = IdentifyWord(words.data(), word);
    model += static_cast<char>(value >> 8);
    model += static_cast<char>(value & 0xFF);
  }
  while (!model.empty() && (model.back() == ' ' || model.back() == '\0')) model.pop_back();
  // Runs after the padding is cut, so trailing NULs vanish instead of turning into dots. Bytes
  // from 0x80 up become dots whether char is signed or not.
  for (char& c : model) {
    if (c < 0x20 || c > 0x7E) c = '.';
  }
  return model;
}

// The control page's offset in a MODE SENSE(10) reply, or 0.
size_t ControlPageAt(const std::vector<uint8_t>& reply) {
  // Header bytes 6 and 7 hold the length of the block descriptors, high byte first. With 8 bytes
  // of them the page starts at 16; with more than 44 it would run past the 64-byte buffer and
  // counts as not found. A real offset is at least 8, which leaves 0 free to mean failure.
  const size_t descriptors = static_cast<size_t>(reply[6] << 8 | reply[7]);
  const size_t at = kHeaderLength + descriptors;
  if (at + 2 + kControlPageLength > reply.size()) return 0;
  // The mask drops the flag bits above the page code. ModeSense zeroes the buffer first, so a
  // reply that ended before the page fails this test.
  if ((reply[at] & 0x3F) != kControlPage || reply[at + 1] != kControlPageLength) return 0;
  return at;
}

bool ModeSense(PassThroughEndpoint& endpoint, std::vector<uint8_t>& reply) {
  reply.assign(kModeBufferLength, 0);
  PassThroughRequest request;
  // 0x08 is DBD, which asks for no block descriptors; ControlPageAt still skips them if they come.
  request.Cdb = {kScsiModeSense10,
                 0x08,
                 kControlPage,
                 0,
                 0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(kModeBufferLength),
                 0};
  request.Direction = TransferDirection::FromDevice;
  request.Data = reply;
  const PassThroughReply answer = endpoint.Send(request);
  return answer.Outcome == TransportOutcome::Delivered && answer.ScsiStatus == kScsiGood;
}
}  // namespace

std::string WhyNoAta(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::NotAta:
      return "it answers ATA PASS-THROUGH as an invalid opcode";
    case ReplyKind::Refused:
      return "the kernel marks this reader as unable to take ATA commands";
    case ReplyKind::NoRegisters:
      return "it returns no ATA registers, so no ATA command's outcome could be told";
    default:
      return {};
  }
}

// kind and only12 are filled even when the probe fails; model, serial and multiple only when it
// succeeds, and error only when it fails.
bool ProbeAtaDrive(PassThroughEndpoint& endpoint, std::string& model, std::string& error,
                   uint8_t* multiple, std::string* serial, ReplyKind* kind, bool* only12) {
  std::vector<uint8_t> words(512);
  AtaTaskRegisters identify;
  identify.Device = 0xA0;
  identify.Command = kIdentify;
  PassThroughRequest request;
  request.Cdb = BuildAtaCdb(identify, AtaProtocol::PioDataIn);
  request.Direction = TransferDirection::FromDevice;
  request.Data = words;
  DecodedReply reply = DecodeReply(endpoint.Send(request));
  // A change or a reset is told once, by the first command after it.
  if (reply.Kind == ReplyKind::Changed) reply = DecodeReply(endpoint.Send(request));
  // CompactFlash cards are 28-bit: every command they take fits (12), and
  // some bridges pass only that.
  bool twelve = false;
  // Whatever (12) brings, even a lost reply, replaces the first answer unless it is an invalid
  // opcode again. So only12 can be true although the probe returns false.
  if (reply.Kind == ReplyKind::NotAta) {
    request.Cdb = AtaCdb12Of(request.Cdb);
    const DecodedReply shorter = DecodeReply(endpoint.Send(request));
    if (shorter.Kind != ReplyKind::NotAta) {
      reply = shorter;
      twelve = true;
    }
  }
  if (kind != nullptr) *kind = reply.Kind;
  if (only12 != nullptr) *only12 = twelve;
  switch (reply.Kind) {
    case ReplyKind::NotAta:
      error =
          "does not pass ATA commands (it answers ATA PASS-THROUGH as an invalid opcode); it is "
          "not used";
      return false;
    case ReplyKind::Refused:
      error = "the kernel refused IDENTIFY DEVICE through the pass-through; the device is not used";
      return false;
    case ReplyKind::Lost:
    // Changed is left here only when the repeated command or the (12) attempt reported it as well.
    case ReplyKind::Changed:
    case ReplyKind::NoRegisters:
      error = "IDENTIFY DEVICE through the pass-through gave no answer; the device is not used";
      return false;
    case ReplyKind::Registers:
      break;
  }
  if ((reply.Registers.Command & StatusERR) != 0) {
    error = "the drive aborted IDENTIFY DEVICE; the device is not used";
    return false;
  }
  model = TextOf(words, 27, 46);
  if (serial != nullptr) {
    *serial = TextOf(words, 10, 19);
    // Padding in front goes too: "  AB12" becomes "AB12". TextOf has already cut the end.
    serial->erase(0, serial->find_first_not_of(' ') == std::string::npos
                         ? serial->size()
                         : serial->find_first_not_of(' '));
  }
  if (multiple != nullptr) {
    // Bit 8 says that the low byte is a valid setting: 0x0110 gives 16, 0x0010 gives 0.
    const unsigned word59 = IdentifyWord(words.data(), 59);
    *multiple = static_cast<uint8_t>((word59 & 0x100) != 0 ? word59 & 0xFF : 0);
  }
  return true;
}

bool WriteMultipleCount(PassThroughEndpoint& endpoint, uint8_t count, bool only12) {
  AtaTaskRegisters setMultiple;
  setMultiple.Count = count;
  setMultiple.Device = 0xA0;
  setMultiple.Command = kSetMultiple;
  PassThroughRequest request;
  request.Cdb = BuildAtaCdb(setMultiple, AtaProtocol::NonData);
  // There is no fallback as in the probe: only12 must already say which CDB length the device
  // takes.
  if (only12) request.Cdb = AtaCdb12Of(request.Cdb);
  const DecodedReply reply = DecodeReply(endpoint.Send(request));
  return reply.Kind == ReplyKind::Registers &&
         (reply.Registers.Command & (StatusERR | StatusDF)) == 0;
}

// on is written only when the page was found; after false it keeps its old value.
bool ReadDescriptorSense(PassThroughEndpoint& endpoint, bool& on) {
  std::vector<uint8_t> reply;
  if (!ModeSense(endpoint, reply)) return false;
  const size_t at = ControlPageAt(reply);
  if (at == 0) return false;
  on = (reply[at + 2] & kDescriptorSenseBit) != 0;
  return true;
}

bool WriteDescriptorSense(PassThroughEndpoint& endpoint, bool on) {
  std::vector<uint8_t> reply;
  if (!ModeSense(endpoint, reply)) return false;
  const size_t at = ControlPageAt(reply);
  if (at == 0) return false;
  // The page goes back as it came with only D_SENSE changed: the kernel
  // refuses a change of any other bit.
  std::vector<uint8_t> parameters(kHeaderLength + 2 + kControlPageLength, 0);
  // The 8 header bytes, 2 for page code and length and 10 of page body make 20. The header stays
  // zero, which announces no block descriptors; any that came with the reply are left out.
  for (size_t i = 0; i < 2u + kControlPageLength; ++i)
    parameters[kHeaderLength + i] = reply[at + i];
  parameters[kHeaderLength] &= 0x3F;  // PS is reserved in MODE SELECT
  uint8_t& control = parameters[kHeaderLength + 2];
  // A control byte of 0x02 becomes 0x06 when switched on, and 0x06 becomes 0x02 when switched off.
  control =
      static_cast<uint8_t>(on ? control | kDescriptorSenseBit : control & ~kDescriptorSenseBit);
  PassThroughRequest request;
  // 0x10 is PF, parameters in page format. SP stays 0, so the device is not asked to save the
  // page.
  request.Cdb = {
      kScsiModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(parameters.size()), 0};
  request.Direction = TransferDirection::ToDevice;
  request.Data = parameters;
  const PassThroughReply answer = endpoint.Send(request);
  return answer.Outcome == TransportOutcome::Delivered && answer.ScsiStatus == kScsiGood;
}
