/*
 * Holds the tool's single state record, resets it, and words how the drive is reached for the
 * menu, vars and the report. The reset must run before the state is set up, since it discards
 * earlier settings.
 */
#include "drive/tool_state.h"

#include <cstdio>
#include <new>
#include <string>

ToolState Tool;

void ResetToolState() {
  // Kept aside because the assignment below sets the pointer to nullptr; otherwise each reset
  // would leak 32 KB.
  uint8_t* buffer = Tool.TransferBuffer;
  Tool.ScriptFile.Close();
  Tool = ToolState();
  // On a page boundary: the kernel maps a transfer's pages for DMA one by
  // one, and 32 KB that start mid-page take nine of them, not eight.
  if (buffer == nullptr) buffer = new (std::align_val_t{4096}) uint8_t[kTransferBufferSize];
  Tool.TransferBuffer = buffer;
}

DriveReach DescribeDriveReach() {
  // An installed description wins over Access.
  if (Tool.DescribeReach != nullptr) return Tool.DescribeReach();
  DriveReach reach;
  char text[48];
  if (Tool.Access == DriveAccess::SocketServices) {
    reach.Way = "socket services";
    std::snprintf(text, sizeof text, "adapter %u, socket %u", unsigned{Tool.Adapter},
                  unsigned{Tool.Socket});
    reach.Location = text;
    reach.MenuLine = " SocketService, Adapter " + std::to_string(Tool.Adapter) + ", Socket " +
                     std::to_string(Tool.Socket);
    reach.MenuLineGap = true;
    reach.Where = {{"Adapter    : ", std::to_string(Tool.Adapter)},
                   {"Socket     : ", std::to_string(Tool.Socket)}};
    reach.Facts = {NumberFact("adapter", Tool.Adapter), NumberFact("socket", Tool.Socket)};
    return reach;
  }
  reach.Way = "ports";
  // The mask leaves three hex digits: base 1F0h shows as "1F0h" here but as "01F0h" in the menu
  // line.
  std::snprintf(text, sizeof text, "%03Xh %s", Tool.IoBase & 0xFFFu,
                Tool.DriveNumber == 0 ? "master" : "slave");
  reach.Location = text;
  // Location has its own copy, so the array can be used again.
  std::snprintf(text, sizeof text, "%04X", unsigned{Tool.IoBase});
  reach.MenuLine = std::string(" Standard IDE, Base Adress ") + text + "h, " +
                   (Tool.DriveNumber == 0 ? "MASTER" : "SLAVE");
  reach.Where = {{"I/O Base   : $", text}, {"Drive      : ", std::to_string(Tool.DriveNumber)}};
  reach.Facts = {NumberFact("io_base", Tool.IoBase), NumberFact("drive", Tool.DriveNumber)};
  return reach;
}
