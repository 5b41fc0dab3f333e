#include "drive/kernel_view.h"

#include "drive/drive_state.h"

void SetPartitionRereadHook(PartitionRereadHook hook) { Drive.Wiring.RereadHook = hook; }

std::string KernelRereadsPartitionTable(uint8_t drive) {
  return Drive.Wiring.RereadHook != nullptr ? Drive.Wiring.RereadHook(drive) : std::string();
}
