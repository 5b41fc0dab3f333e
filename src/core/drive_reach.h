// Which emulated drive locations each access mode reaches.
#pragma once

#include <string>

#include <cstdint>

#include "drive/drive_state.h"
#include "emu/emulation.h"

// A warning for the user when every --drive sits where the chosen access
// mode cannot reach it (a drive on an IDE channel under Socket Services
// access, a card in a socket under port access); empty otherwise.
std::string UnreachedDrivesWarning(const EmulationConfig& config, DriveAccess access);
