#include <string>

#include "display/format.h"
#include "display/screens.h"
#include "platform/terminal/console.h"

namespace {
constexpr int kDumpLines = 16;
constexpr int kBytesPerLine = 16;

// Control codes and FFh show as "."; the rest goes to the console as it is.
char DumpCharacter(uint8_t byte) {
  return byte >= 32 && byte <= 254 ? static_cast<char>(byte) : '.';
}
}  // namespace

// Every line is written after its line break, so the dump starts on a fresh
// line and leaves the cursor at the end of its last line.
void DumpBuffer(const uint8_t* block) {
  for (int line = 0; line < kDumpLines; ++line) {
    const uint8_t* bytes = block + line * kBytesPerLine;
    std::string text = "\n " + HexString(static_cast<uint16_t>(line * kBytesPerLine), 4) + "  ";
    for (int i = 0; i < kBytesPerLine; ++i) text += HexString(bytes[i], 2) + " ";
    text += " ";
    ConsoleWrite(text);
    std::string characters(kBytesPerLine, '.');
    for (int i = 0; i < kBytesPerLine; ++i) characters[i] = DumpCharacter(bytes[i]);
    ConsoleWriteDeviceText(characters);
  }
}
