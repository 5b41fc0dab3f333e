#include "drive/drive_reach.h"

#include <cstdio>
#include <string>

#include "drive/drive_state.h"

DriveReach DescribeDriveReach() {
  if (Drive.DescribeReach != nullptr) return Drive.DescribeReach();
  DriveReach reach;
  char text[48];
  if (Drive.Access == DriveAccess::SocketServices) {
    reach.Way = "socket services";
    std::snprintf(text, sizeof text, "adapter %u, socket %u", unsigned{Drive.Adapter},
                  unsigned{Drive.Socket});
    reach.Location = text;
    reach.MenuLine = " SocketService, Adapter " + std::to_string(Drive.Adapter) + ", Socket " +
                     std::to_string(Drive.Socket);
    reach.MenuLineGap = true;
    reach.Where = {{"Adapter    : ", std::to_string(Drive.Adapter)},
                   {"Socket     : ", std::to_string(Drive.Socket)}};
    reach.Facts = {NumberFact("adapter", Drive.Adapter), NumberFact("socket", Drive.Socket)};
    return reach;
  }
  reach.Way = "ports";
  std::snprintf(text, sizeof text, "%03Xh %s", Drive.IoBase & 0xFFFu,
                Drive.DriveNumber == 0 ? "master" : "slave");
  reach.Location = text;
  std::snprintf(text, sizeof text, "%04X", unsigned{Drive.IoBase});
  reach.MenuLine = std::string(" Standard IDE, Base Adress ") + text + "h, " +
                   (Drive.DriveNumber == 0 ? "MASTER" : "SLAVE");
  reach.Where = {{"I/O Base   : $", text}, {"Drive      : ", std::to_string(Drive.DriveNumber)}};
  reach.Facts = {NumberFact("io_base", Drive.IoBase), NumberFact("drive", Drive.DriveNumber)};
  return reach;
}
