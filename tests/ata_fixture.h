// Shared set-up of the drive operation tests: a fresh ToolState, a recording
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

#include "drive/registers.h"
#include "drive/socket_services.h"
#include "drive/tool_state.h"
#include "platform/clock/clock.h"
#include "support/recording_bus.h"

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
    char pattern[] = "/tmp/vata-ata-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    ResetToolState();
    Tool.Access = DriveAccess::Ports;
    Tool.ControlRegister = 0x206;
    SsBlock = SsRegisterBlock();
    SetPortBus(&bus);
    SetSocketServicesDriver(&ss);
    SleepCalls = 0;
    SleptMilliseconds = 0;
    SetSleepForTesting(CountSleep);
  }
  void TearDown() override {
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    SetSleepForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void UseSocketServices() {
    Tool.Access = DriveAccess::SocketServices;
    Tool.ControlRegister = 0x0E;
  }
  void UseAccessMode(uint8_t mode) {
    if (mode == 1) UseSocketServices();
  }

  uint16_t Port(uint16_t reg) const { return static_cast<uint16_t>(Tool.IoBase + reg); }
  int StatusReads() const { return bus.Count(false, Port(RegStatus)); }
  // The status register reads value, `times` times, before the next scripted value.
  void ScriptStatus(uint8_t value, int times = 1) { bus.Script(Port(RegStatus), value, times); }
  void SetStatus(uint8_t value) { bus.Set(Port(RegStatus), value); }
  void SetError(uint8_t value) { bus.Set(Port(RegError), value); }

  std::span<uint8_t> Buffer() const {
    return {Tool.TransferBuffer, static_cast<size_t>(kTransferBufferSize)};
  }
  void FillBuffer(uint8_t value) const {
    std::memset(Tool.TransferBuffer, value, kTransferBufferSize);
  }

  RecordingBus bus;
  RecordingSocketServices ss{&bus};
  std::string folder_;
};
