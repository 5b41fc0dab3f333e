// The same disk given twice (two --device names of one block device, two
// --drive images that are one file) is refused before anything is opened:
// two workers, or drive 0 and drive 1, would test and change one disk at
// once, and the second open would look like another program's lock.
#pragma once

#include <string>

#include "options/options.h"

// False, with the reason, when two of the options name one disk.
bool EachDiskOnce(const ToolOptions& options, std::string& error);
