/*
 * Looks a drive's name up in a fixed table and copies out the place it stands for.
 */
#include "emu/drive_location.h"

bool FindDriveLocation(const std::string& name, DriveLocation& location) {
  struct Entry {
    const char* Name;
    DriveLocation Location;
  };
  // Values follow DriveLocation's field order, so adapter1-socket2 means in a socket, adapter 1,
  // socket 2.
  static const Entry kLocations[] = {
      {"master", {false, 0, 0, 0, 1}},           {"slave", {false, 0, 1, 0, 1}},
      {"secondary-master", {false, 1, 0, 0, 1}}, {"secondary-slave", {false, 1, 1, 0, 1}},
      {"socket1", {true, 0, 0, 0, 1}},           {"socket2", {true, 0, 0, 0, 2}},
      {"adapter1-socket1", {true, 0, 0, 1, 1}},  {"adapter1-socket2", {true, 0, 0, 1, 2}},
  };
  for (const Entry& entry : kLocations) {
    if (name == entry.Name) {
      location = entry.Location;
      return true;
    }
  }
  // Matching is exact and case-sensitive; an unknown name leaves location unchanged.
  return false;
}
