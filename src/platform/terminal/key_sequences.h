// The escape sequences terminals send for the PC's extended keys, and the PC
// scan codes the tool expects for them.
#pragma once

#include <string_view>

// PC scan codes of the extended keys.
constexpr int kScanF1 = 59;  // F1-F10 are 59-68
constexpr int kScanF11 = 133;
constexpr int kScanF12 = 134;
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPageUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPageDown = 81;
constexpr int kScanInsert = 82;
constexpr int kScanDelete = 83;

// Whether the bytes after an ESC form a whole sequence (they begin with "[" or
// "O"); a caller reads on until it is whole.
bool EscapeSequenceComplete(std::string_view afterEscape);
// The scan code of a whole sequence, or -1 for one that names no key the PC
// keyboard has. Modifier parameters (xterm's "1;5A") are ignored.
int ScanCodeOfEscapeSequence(std::string_view afterEscape);
