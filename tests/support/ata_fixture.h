// Shared set-up of the drive operation tests: a fresh tool state, a recording
// port bus behind both access paths (the Socket Services double forwards its
// port calls to the same bus), sleeps counted instead of slept, and
// XDG_DATA_HOME in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "platform/clock/clock.h"
#include "support/recording_bus.h"
#include "support/test_environment.h"
#include "support/tool_globals.h"

namespace {
// Test cases are tables of structs with a name: show the name, not the bytes.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
}  // namespace

inline int SleepCalls = 0;
inline uint64_t SleptMilliseconds = 0;
inline void CountSleep(uint32_t milliseconds) {
  ++SleepCalls;
  SleptMilliseconds += milliseconds;
}

class AtaTest : public testing::Test {
 public:
  void SetUp() override {
    UsePortAccess();
    Drive.Wiring.SsBlock = SsRegisterBlock();
    SetPortBus(&bus);
    SetSocketServicesDriver(&ss);
    SleepCalls = 0;
    SleptMilliseconds = 0;
    SetSleepForTesting(CountSleep);
  }
  void UseSocketServices() { UseSocketServicesAccess(); }
  void UseAccessMode(uint8_t mode) {
    if (mode == 1) UseSocketServices();
  }

  uint16_t Port(uint16_t reg) const { return static_cast<uint16_t>(Drive.IoBase + reg); }
  int StatusReads() const { return bus.Count(false, Port(RegStatus)); }
  // The status register reads value, `times` times, before the next scripted value.
  void ScriptStatus(uint8_t value, int times = 1) { bus.Script(Port(RegStatus), value, times); }
  void SetStatus(uint8_t value) { bus.Set(Port(RegStatus), value); }
  void SetError(uint8_t value) { bus.Set(Port(RegError), value); }

  std::span<uint8_t> Buffer() const {
    return {Drive.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
  }
  void FillBuffer(uint8_t value) const {
    std::memset(Drive.TransferBuffer, value, kTransferBufferSize);
  }

  TestFolder folder_{"ata", true};
  WiredTool wired_;
  RecordingBus bus;
  RecordingSocketServices ss{&bus};
};
