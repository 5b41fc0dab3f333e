// How commands report: a failed drive operation, and the progress line of the
// transfer commands.
#pragma once

#include <cstdint>
#include <string>

// True while the line being run came from a script, its last line included
// (the loop has already closed the file when that one runs).
bool ScriptRunning();

// Nothing for 0, for the data-file shortfall 8000h alone, or while a script
// runs; "Timeout" for a low byte FFh; else "ATA Error " with the low byte in
// hexadecimal (so 0100h, an error without an error code, is "ATA Error 00").
void ReportDriveResult(uint16_t result);
// That line's text for a result other than 0, wherever it is shown.
std::string DriveResultText(uint16_t result);
// Whether ReportDriveResult prints a line for this result.
bool DriveResultShown(uint16_t result);
// The same where the cursor stands at the start of a progress line that was
// not ended: the rest of the row is cleared first (on a terminal), so that no
// tail of the progress line stays behind the result.
void ReportDriveResultOverProgress(uint16_t result);
// A transfer repeated by loop in a script or the -e lines whose drive
// command failed, which the console does not show there: "vata: read failed at LBA 100: ATA Error
// 40 (script -e, line 3)" on standard error, with the address where it
// stopped. Nothing for 0 or a console line.
void ReportTransferFailure(const char* command, uint16_t result);
// text, Cylinder, Head and Sector (or only Cylinder and Head), the rest of the
// row cleared, and a carriage return.
void ShowProgressLine(const std::string& text, bool withSector = true);
