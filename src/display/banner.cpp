#include "display/banner.h"

#include <string>

#include "platform/terminal/console.h"

void ShowBanner() {
  ConsoleWriteLine();
  ConsoleWriteLine("VELTRANIX " + std::string(19, ' ') + "(c) The vata developers");
  // The version --version shows (the project's, 1.00).
  ConsoleWriteLine(std::string("    VERSION ") + VATA_VERSION);
  ConsoleWriteLine();
}
