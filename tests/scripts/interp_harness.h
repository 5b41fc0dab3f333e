// Runs one arbitrary input through the command interpreter against the
// emulated hardware, within bounds: used by the fuzz target and by the test
// that replays the inputs it once found faults with.
//
// Input layout: one mode byte (bit 0: direct port access instead of Socket
// Services), then the script file's bytes, optionally followed by "\n%%\n"
// and the lines typed at the console, optionally followed by "\n%%\n" and the
// keys pressed. Every "/" becomes "_", so file commands only ever name files
// in the harness's own folder.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "ata/registers.h"
#include "ata/socket_services.h"
#include "core/tool_state.h"
#include "emu/emulation.h"
#include "interp/command_loop.h"
#include "interp/script_labels.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace harness {

// Thrown by the console when the input has nothing more to give; the run of
// that input ends there, as the program would end at the end of its input.
struct InputExhausted {};

constexpr int kConsoleBudget = 50000;    // console calls per input
constexpr int kLineBudget = 1000;        // command lines per input
constexpr int32_t kMostRepetitions = 8;  // LoopCount between lines
constexpr int32_t kMostPolls = 2000;     // TimeoutCount between lines
constexpr off_t kMostFileBytes = 64 << 20;
// Register accesses per input: the waits spin for fixed counts of their own,
// so a drive that never gets ready would otherwise take seconds per command.
constexpr long kAccessBudget = 2000000;

// Counts every register access on the way to the emulated hardware.
class AccessBudget {
 public:
  void Spend() {
    if (++accesses_ > kAccessBudget) throw InputExhausted{};
  }

 private:
  long accesses_ = 0;
};

class CountingBus : public PortBus {
 public:
  CountingBus(PortBus& inner, AccessBudget& budget) : inner_(inner), budget_(budget) {}
  uint8_t InByte(uint16_t port) override {
    budget_.Spend();
    return inner_.InByte(port);
  }
  uint16_t InWord(uint16_t port) override {
    budget_.Spend();
    return inner_.InWord(port);
  }
  void OutByte(uint16_t port, uint8_t value) override {
    budget_.Spend();
    inner_.OutByte(port, value);
  }
  void OutWord(uint16_t port, uint16_t value) override {
    budget_.Spend();
    inner_.OutWord(port, value);
  }

 private:
  PortBus& inner_;
  AccessBudget& budget_;
};

class CountingDriver : public SocketServicesDriver {
 public:
  CountingDriver(SocketServicesDriver& inner, AccessBudget& budget) : inner_(inner), budget_(budget) {}
  void Interrupt(SsRegisterBlock& registers) override {
    budget_.Spend();
    inner_.Interrupt(registers);
  }

 private:
  SocketServicesDriver& inner_;
  AccessBudget& budget_;
};

class BoundedConsole : public ConsoleBackend {
 public:
  BoundedConsole(std::deque<std::string> lines, std::string keys)
      : lines_(std::move(lines)), keys_(std::move(keys)) {}

  void Write(std::string_view text) override { Spend(text.size()); }
  void WriteDeviceText(std::string_view bytes) override { Spend(bytes.size()); }
  void WriteProgress(std::string_view text) override { Spend(text.size()); }
  void Flush() override {}
  bool ReadLine(std::string& line) override {
    Spend(1);
    if (lines_.empty()) return false;
    line = lines_.front().substr(0, 255);
    lines_.pop_front();
    return true;
  }
  // Once the budget is spent a key is always waiting, which stops every loop
  // that polls the keyboard.
  bool KeyWaiting() override {
    ++calls_;
    return !keys_.empty() || calls_ > kConsoleBudget;
  }
  int ReadKey() override {
    Spend(1);
    if (keys_.empty()) throw InputExhausted{};
    int key = static_cast<unsigned char>(keys_.front());
    keys_.erase(0, 1);
    return key;
  }
  void ClearScreen() override { Spend(1); }
  void ClearToEndOfLine() override { Spend(1); }
  void GotoXY(int, int row) override {
    Spend(1);
    row_ = row;
  }
  int CursorRow() override { return row_; }

 private:
  void Spend(size_t bytes) {
    calls_ += 1;
    written_ += bytes;
    if (calls_ > 2 * kConsoleBudget || written_ > (16u << 20)) throw InputExhausted{};
  }

  std::deque<std::string> lines_;
  std::string keys_;
  int calls_ = 0;
  size_t written_ = 0;
  int row_ = 1;
};

inline void NoSleep(uint32_t) {}

class InterpreterHarness {
 public:
  // Everything the runs write stays below folder.
  explicit InterpreterHarness(const std::string& folder) : folder_(folder), work_(folder + "/work") {
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(folder + "/data");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    SetSleepForTesting(NoSleep);
    static const LocalDateTime kFixedClock{2026, 12, 22, 5, 6, 7};
    SetClockForTesting(&kFixedClock);
  }

  ~InterpreterHarness() {
    Tool.ScriptFile.Close();
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    SetConsole(nullptr);
    SetSleepForTesting(nullptr);
    SetClockForTesting(nullptr);
  }

  // Returns false when the emulated hardware could not be made.
  bool Run(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    for (char& c : input)
      if (c == '/') c = '_';
    bool directPorts = !input.empty() && (input[0] & 1);
    if (!input.empty()) input.erase(0, 1);
    std::string script = Part(input);
    std::string typed = Part(input);
    std::string keys = input;

    // The file commands name files relative to the working folder.
    std::filesystem::path caller = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    ClearFolder();
    {
      std::ofstream out(work_ + "/fuzz.scr", std::ios::binary);
      out << script;
    }
    std::deque<std::string> lines{"run fuzz.scr"};
    for (size_t start = 0; start < typed.size();) {
      size_t end = typed.find('\n', start);
      if (end == std::string::npos) end = typed.size();
      lines.push_back(typed.substr(start, end - start));
      start = end + 1;
    }

    std::string error;
    EmulationConfig config;
    config.DefaultImagePath = DefaultImagePath();
    std::unique_ptr<Emulation> hardware = CreateEmulation(config, error);
    if (!hardware) {
      std::filesystem::current_path(caller);
      return false;
    }
    AccessBudget budget;
    CountingBus bus(hardware->Bus(), budget);
    CountingDriver driver(hardware->Driver(), budget);
    SetPortBus(&bus);
    SetSocketServicesDriver(&driver);

    BoundedConsole console(std::move(lines), keys);
    SetConsole(&console);
    ResetToolState();
    ForgetLabels();
    std::memset(Tool.TransferBuffer, 0, kTransferBufferSize);
    Tool.TimeoutCount = kMostPolls;
    Tool.AccessMode = directPorts ? 0 : 1;
    if (!directPorts) {
      Tool.ControlRegister = 0x0E;
      SsInquireAdapter(0, Tool.TransferBuffer, Tool.SocketCount);
    }
    try {
      for (int line = 0; line < kLineBudget && Tool.CommandStatus <= 0; ++line) {
        if (!ReadNextLine()) break;
        RunCommandLine();
        if (Tool.LoopCount > kMostRepetitions) Tool.LoopCount = kMostRepetitions;
        if (Tool.TimeoutCount > kMostPolls) Tool.TimeoutCount = kMostPolls;
        if (line % 100 == 99 && FolderBytes() > kMostFileBytes) break;
      }
    } catch (const InputExhausted&) {
    }
    Tool.ScriptFile.Close();
    SetConsole(nullptr);
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    std::filesystem::current_path(caller);
    return true;
  }

 private:
  // Takes the text up to the next separator off the front of input.
  static std::string Part(std::string& input) {
    static constexpr std::string_view kSeparator = "\n%%\n";
    size_t at = input.find(kSeparator);
    std::string part = input.substr(0, at);
    input.erase(0, at == std::string::npos ? input.size() : at + kSeparator.size());
    return part;
  }

  void ClearFolder() const {
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  off_t FolderBytes() const {
    off_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) == 0) total += info.st_size;
    }
    return total;
  }

  std::string folder_;
  std::string work_;
};

}  // namespace harness
