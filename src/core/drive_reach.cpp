/*
 * Compares each configured drive's place, socket or channel, with the access mode and builds a
 * warning only if none match.
 */
#include "core/drive_reach.h"

#include "drive/drive_state.h"
#include "emu/drive_location.h"

namespace {
// The hint for the opposite access mode spells these names out again, so change both together.
constexpr const char* kChannelPlaces = "master, slave, secondary-master, secondary-slave";
constexpr const char* kSocketPlaces = "socket1, socket2, adapter1-socket1, adapter1-socket2";
}  // namespace

std::string UnreachedDrivesWarning(const EmulationConfig& config, DriveAccess access) {
  const bool socketAccess = access == DriveAccess::SocketServices;
  for (const EmulatedDriveConfig& drive : config.Drives) {
    DriveLocation where;
    // One match ends the search, as does a location that is not found: under port access, InSocket
    // false equals socketAccess false.
    if (!FindDriveLocation(drive.Location, where) || where.InSocket == socketAccess) return "";
  }
  // An empty list also falls through the loop, but has no misplaced drive to warn about.
  if (config.Drives.empty()) return "";
  if (socketAccess) {
    return std::string(
               "no --drive is in a PC Card socket, the only places Socket Services access "
               "reaches (") +
           kSocketPlaces +
           "); --access=ports reaches master, slave, secondary-master and secondary-slave";
  }
  return std::string("no --drive is on an IDE channel, the only places port access reaches (") +
         kChannelPlaces +
         "); --access=socket reaches socket1, socket2, adapter1-socket1 and adapter1-socket2";
}
