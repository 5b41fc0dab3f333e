// One line on standard error for what the user must learn even while a
// script runs and the console stays quiet: "vata: " and the text.
#pragma once

#include <string>

void WriteErrorLine(const std::string& text);
