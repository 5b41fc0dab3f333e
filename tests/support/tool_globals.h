// The tool's globals as a test wires them: the tool's states, the port bus, the
// Socket Services driver, the test's sleep and clock, the action at the end
// of the console's input. A test (or the fuzz harness) holds a WiredTool:
// the tool starts from a fresh state with nothing wired, and whatever the
// test wired is unwired when it ends, so no test meets another's doubles.
// The console is wired by the test console itself (support/test_console.h).
#pragma once

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "platform/terminal/console.h"

class WiredTool {
 public:
  WiredTool() {
    Unwire();
    ResetToolState();
  }
  ~WiredTool() { Unwire(); }
  WiredTool(const WiredTool&) = delete;
  WiredTool& operator=(const WiredTool&) = delete;

  static void Unwire() {
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    SetSleepForTesting(nullptr);
    SetClockForTesting(nullptr);
    SetEndOfInputAction(nullptr);
  }
};

// The two ways of reaching the drive as start-up sets them: direct port
// access with the device control at base + 206h, or Socket Services with the
// card's own register 0Eh.
inline void UsePortAccess() {
  Drive.Access = DriveAccess::Ports;
  Drive.ControlRegister = 0x206;
}
inline void UseSocketServicesAccess() {
  Drive.Access = DriveAccess::SocketServices;
  Drive.ControlRegister = 0x0E;
}
