// How commands report: a failed drive operation, and the progress line of the
// transfer commands.
#pragma once

#include <cstdint>
#include <string>

// Nothing for 0 or while a script runs, "Timeout" for FFFFh, else "ATA Error "
// with the low byte in hexadecimal.
void ReportDriveResult(uint16_t result);
// text, Cylinder, Head and Sector (or only Cylinder and Head), the rest of the
// row cleared, and a carriage return.
void ShowProgressLine(const std::string& text, bool withSector = true);
