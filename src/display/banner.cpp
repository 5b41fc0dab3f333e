/*
 * Writes the fixed banner text to the console line by line and reads no state.
 */
#include "display/banner.h"

#include <string>

#include "platform/terminal/console.h"

void ShowBanner() {
  ConsoleWriteLine();
  ConsoleWriteLine("VELTRANIX " + std::string(19, ' ') + "(c) The vata developers");
  ConsoleWriteLine("    VERSION 1.00");
  ConsoleWriteLine();
}
