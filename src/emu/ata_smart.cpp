// The emulated card's SMART command: its subcommands by the features
// register, the key 4Fh/C2h required in the cylinder registers.
#include "emu/ata_device.h"
#include "emu/smart_table.h"

void AtaDevice::CommandSmart() {
  if (faults_.NoSmart || tf_.CylinderLow != kSmartKeyLow || tf_.CylinderHigh != kSmartKeyHigh) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  if (tf_.Features == kSmartReturnStatus) {
    const bool exceeded = SmartThresholdExceeded(faults_);
    Finish();
    tf_.CylinderLow = exceeded ? kSmartExceededLow : kSmartKeyLow;
    tf_.CylinderHigh = exceeded ? kSmartExceededHigh : kSmartKeyHigh;
    return;
  }
  if (!BuildSmartSector(faults_, tf_.Features, tf_.Sector, buffer_.data())) {
    Fail(ErrorABRT, kExtendedInvalidCommand);
    return;
  }
  remaining_ = 0;
  StartDataIn(0, 512);
}
