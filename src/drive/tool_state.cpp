#include "drive/tool_state.h"

#include <cstdio>
#include <new>
#include <string>

ToolState Tool;

void ResetToolState() {
  uint8_t* buffer = Tool.TransferBuffer;
  Tool.ScriptFile.Close();
  Tool = ToolState();
  // On a page boundary: the kernel maps a transfer's pages for DMA one by
  // one, and 32 KB that start mid-page take nine of them, not eight.
  if (buffer == nullptr) buffer = new (std::align_val_t{4096}) uint8_t[kTransferBufferSize];
  Tool.TransferBuffer = buffer;
}

DriveReach DescribeDriveReach() {
  DriveReach reach;
  reach.Access = Tool.Access;
  char text[48];
  switch (Tool.Access) {
    case DriveAccess::Ports:
      reach.Way = "ports";
      std::snprintf(text, sizeof text, "%03Xh %s", Tool.IoBase & 0xFFFu,
                    Tool.DriveNumber == 0 ? "master" : "slave");
      reach.Location = text;
      std::snprintf(text, sizeof text, "%04X", unsigned{Tool.IoBase});
      reach.MenuLine = std::string(" Standard IDE, Base Adress ") + text + "h, " +
                       (Tool.DriveNumber == 0 ? "MASTER" : "SLAVE");
      reach.Where = {{"I/O Base   : $", text}, {"Drive      : ", std::to_string(Tool.DriveNumber)}};
      break;
    case DriveAccess::SocketServices:
      reach.Way = "socket services";
      std::snprintf(text, sizeof text, "adapter %u, socket %u", unsigned{Tool.Adapter},
                    unsigned{Tool.Socket});
      reach.Location = text;
      reach.MenuLine = " SocketService, Adapter " + std::to_string(Tool.Adapter) + ", Socket " +
                       std::to_string(Tool.Socket);
      reach.MenuLineGap = true;
      reach.Where = {{"Adapter    : ", std::to_string(Tool.Adapter)},
                     {"Socket     : ", std::to_string(Tool.Socket)}};
      break;
    case DriveAccess::PassThrough: {
      reach.Way = "pass-through";
      const PassThroughDrive& device = Tool.PassThroughDevice[Tool.DriveNumber & 1];
      if (device.Path.empty()) {
        reach.Location = "no device";
      } else {
        reach.Device = &device;
        reach.Location = device.Path;
        reach.DeviceName =
            device.Path + " (" + (device.Model.empty() ? "no model" : device.Model) + ")";
      }
      reach.MenuLine = " ATA Pass-Through, Drive " + std::to_string(Tool.DriveNumber) + ", " +
                       (reach.DeviceName.empty() ? "no device" : reach.DeviceName);
      reach.Where = {{"Device     : ", reach.DeviceName.empty() ? "none" : reach.DeviceName},
                     {"Drive      : ", std::to_string(Tool.DriveNumber)}};
      break;
    }
  }
  return reach;
}
