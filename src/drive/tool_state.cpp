#include "drive/tool_state.h"

#include <cstdio>
#include <new>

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
      break;
    case DriveAccess::SocketServices:
      reach.Way = "socket services";
      std::snprintf(text, sizeof text, "adapter %u, socket %u", unsigned{Tool.Adapter},
                    unsigned{Tool.Socket});
      reach.Location = text;
      break;
    case DriveAccess::PassThrough: {
      reach.Way = "pass-through";
      const PassThroughDrive& device = Tool.PassThroughDevice[Tool.DriveNumber & 1];
      if (device.Path.empty()) {
        reach.Location = "no device";
        break;
      }
      reach.Device = &device;
      reach.Location = device.Path;
      reach.DeviceName =
          device.Path + " (" + (device.Model.empty() ? "no model" : device.Model) + ")";
      break;
    }
  }
  return reach;
}
