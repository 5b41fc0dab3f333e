// Where an emulated drive can sit: a position on an IDE channel or a socket
// of a PC Card adapter.
#pragma once

#include <string>

constexpr int kMaxCylinders = 65535;
constexpr int kMaxHeads = 16;
constexpr int kMaxSectorsPerTrack = 255;

struct DriveLocation {
  bool InSocket = false;
  int Channel = 0;   // 0 primary, 1 secondary
  int Position = 0;  // 0 master, 1 slave
  int Adapter = 0;
  int Socket = 1;  // from 1
};

bool FindDriveLocation(const std::string& name, DriveLocation& location);
