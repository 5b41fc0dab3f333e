// The IDENTIFY DEVICE block of a drive reached by block commands only, made
// from what the device tells of itself: the model from the vendor and
// product, the serial, the revision, the LBA capacity (48-bit words beyond
// 2^28 sectors) and the CHS words of that capacity's default translation,
// with the multiple count and the current translation the tool set.
#pragma once

#include <cstdint>
#include <span>

#include "access/block_device.h"
#include "standard/default_translation.h"

// The most sectors of a READ/WRITE MULTIPLE block the bus takes (word 47).
constexpr uint8_t kReaderMostMultiple = 16;

// The model as IDENTIFY words 27-46 carry it: vendor and product, or "block
// device" for a device that names neither.
std::string ReaderModel(const BlockIdentity& identity);

// block holds 512 bytes. multiple is the count SET MULTIPLE set (0: off);
// current the translation INITIALIZE DEVICE PARAMETERS set.
void BuildReaderIdentify(const BlockIdentity& identity, uint8_t multiple,
                         const ChsTranslation& current, std::span<uint8_t> block);
