/*
 * Turns the bytes that follow an ESC into a PC scan code. A caller gathers bytes until
 * EscapeSequenceComplete holds; ScanCodeOfEscapeSequence then picks a table by the form: "O" or
 * "[" with a letter, "[[" with a letter, or "[" with a number and "~". A sequence that fits none
 * gives -1.
 */
#include "platform/terminal/key_sequences.h"

#include "platform/number_text.h"

namespace {
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

int ScanCodeOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return -1;
  }
}

// ESC [ n ~ as the VT220 family numbers its keys.
int ScanCodeOfTildeNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kScanF1 + number - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // The numbers skip 16, so F6 starts afresh at 17: 17 gives 59 + 5 + 0 = 64, and 21 gives 68,
      // F10.
      return kScanF1 + 5 + number - 17;
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return -1;
  }
}
}  // namespace

bool EscapeSequenceComplete(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == 'O') return s.size() >= 2;
  if (s[0] != '[') return true;
  // The second "[" is itself in the final byte range, so without this test "[[" would pass as
  // whole before its letter came.
  if (s.size() >= 2 && s[1] == '[') return s.size() >= 3;  // the Linux console's F1-F5
  return s.size() >= 2 && IsFinalByte(s.back());
}

int ScanCodeOfEscapeSequence(std::string_view s) {
  if (!EscapeSequenceComplete(s)) return -1;
  if (s[0] == 'O') return ScanCodeOfLetter(s[1]);
  if (s[0] != '[') return -1;
  if (s[1] == '[') return s[2] >= 'A' && s[2] <= 'E' ? kScanF1 + (s[2] - 'A') : -1;
  char final = s.back();
  // Completeness guarantees at least two bytes here; "[1;5A" leaves "1;5".
  std::string_view parameters = s.substr(1, s.size() - 2);
  if (final != '~') {
    // Only "1" and modifier forms such as "1;5" may stand before a letter.
    if (!parameters.empty() && parameters[0] != '1') return -1;
    if (final == 'P' || final == 'Q' || final == 'R' || final == 'S') {
      // F1 to F4 need a parameter in this form: "[1;5P" gives 59, a bare "[P" gives -1.
      return parameters.empty() ? -1 : ScanCodeOfLetter(final);
    }
    return ScanCodeOfLetter(final);
  }
  uint64_t number = 0;
  const size_t i = ReadDecimal(parameters, 99, number);
  // A number must come first and may be followed only by ";", so "3;5" counts as 3, Delete.
  if (i == 0 || (i < parameters.size() && parameters[i] != ';')) return -1;
  return ScanCodeOfTildeNumber(static_cast<int>(number));
}
