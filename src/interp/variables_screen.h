// The vars screen: where the drive is, the address and counts, the loop
// count and the buffer's offset and data file.
#pragma once

void ShowVariables();
