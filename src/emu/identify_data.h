// The 256 words of IDENTIFY DRIVE data of an emulated flash ATA card.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emu/disk_image.h"

constexpr uint8_t kMaxMultipleCount = 16;  // IDENTIFY word 47
constexpr const char* kDefaultModel = "VATA EMULATED FLASH ATA CARD";
constexpr const char* kDefaultSerial = "EMU00000001";
constexpr const char* kFirmwareRevision = "EMU 1.00";

struct IdentityFields {
  Geometry Physical;
  Geometry Current;  // the translation set by INITIALIZE DRIVE PARAMETERS
  std::string Model;
  std::string Serial;
  uint8_t MultipleCount = 0;  // 0: multiple mode off
  bool Lba48 = false;         // the 48-bit feature set
  bool Smart = true;          // SMART supported and enabled (words 82, 85)
};

using IdentifyWords = std::array<uint16_t, 256>;

IdentifyWords BuildIdentifyData(const IdentityFields& fields);
// The bar-code serial of vendor words 138-149, made from the serial number.
std::string BarCodeSerial(const std::string& serial);
