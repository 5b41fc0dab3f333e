// A block of IDENTIFY data as a JSON object for another program: the texts,
// the geometries, the capacities and the features a user asks about first,
// and the 256 words themselves.
#pragma once

#include <cstdint>
#include <string>

// The object, ended by a line end.
std::string IdentifyJson(const uint8_t* identify);
