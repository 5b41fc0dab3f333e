/*
 * Prints the command overview or the help text of one command.
 */
#pragma once

#include <cstdint>

void ShowCommandOverview();
void ShowCommandHelp(uint8_t code);
