// The words of an IDENTIFY DEVICE block as they arrive: 256 little-endian
// 16-bit words, the first byte of each the low one.
#pragma once

#include <cstdint>

inline uint16_t IdentifyWord(const uint8_t* identify, int n) {
  return static_cast<uint16_t>(identify[2 * n] | (identify[2 * n + 1] << 8));
}
