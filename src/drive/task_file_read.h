// The output registers of the selected drive, as it presents them after a
// command: what every operation that gives back the drive's answer reads.
#pragma once

#include "standard/task_file.h"

// Reads each output register once, in this order: error (into Features),
// count, sector, cylinder high, cylinder low, device; with highHalves the
// previous content of the count and address registers (the high halves a
// 48-bit command returned), read with HOB set in device control for those
// four reads only and cleared again, as the drive had it; last the status
// (into Command). Writes nothing else. HobFeatures stays 0.
AtaTaskRegisters ReadTaskFile(bool highHalves);
