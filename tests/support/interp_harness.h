// Runs one arbitrary input through the command interpreter against the
// emulated hardware, within bounds: used by the fuzz target and by the test
// that replays the inputs it once found faults with.
//
// Input layout: one mode byte (bit 0: direct port access instead of Socket
// Services; bit 1: the input names the image; bit 2: the commands run under a
// file-size limit of 256 KB, as under `ulimit -f`, with SIGXFSZ ignored, so
// writes past it fail with EFBIG; bit 3: the input names more files), then,
// with bit 1, the image's file name up to the first "\n"; with bit 3, a line
// of words KEY=NAME naming the fault file ("faults"), the script ("script")
// and the surface test's files (a report format's option without its "--":
// "report", "map", ...), and, when it names a fault file, the fault file's
// text up to "\n%%\n"; then the script file's bytes, optionally followed by
// "\n%%\n" and the lines typed at the console, optionally followed by
// "\n%%\n" and the keys pressed. Every "/" becomes "_", so the image and
// every file the input or its commands name lie in the harness's own work
// folder, where a data file or a report may well name the image, the fault
// file or the script.
//
// An input runs for a bounded number of steps, not a bounded number of lines
// or repetitions, so loops and long scripts run as far as they would in the
// program: each port access, Socket Services call, console call and wait is
// a step, each line a few. Nothing sleeps: the tool's waits and the emulated
// drive's slow sectors count their time and go on at once. Once the steps
// are spent a key is always waiting (Esc when the input's keys are used up),
// which stops every loop that polls the keyboard, so a surface test still
// writes its files; twice the steps, or a tenth of a second of real time
// for work that takes no steps, ends the input where it is. The image must
// come out of every run as the regular file of its full size that went in:
// anything else is a finding.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/emulation.h"
#include "emu/fault_plan.h"
#include "interp/command_loop.h"
#include "interp/interp_state.h"
#include "interp/script_labels.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/files/report_files.h"
#include "platform/line_limit.h"
#include "platform/terminal/console.h"
#include "support/tool_globals.h"
#include "surface/surface_state.h"

namespace harness {

// Thrown by the console when the input has nothing more to give; the run of
// that input ends there, as the program would end at the end of its input.
struct InputExhausted {};

constexpr std::chrono::milliseconds kDefaultTimePerInput{100};
// A few milliseconds of a real card's time at a microsecond a step: a dozen
// sectors moved, a loop run a hundred times. The wait of a failed verify
// (50,000 status reads) takes more: an input that meets one ends in it.
constexpr long kDefaultStepsPerInput = 4000;
constexpr long kStepsPerLine = 16;
constexpr rlim_t kLimitedFileBytes = 256 << 10;
constexpr off_t kMostFileBytes = 64 << 20;  // all files of the work folder
constexpr const char* kDefaultImageName = "disk.img";
constexpr int kKeyEscape = 27;

off_t FolderBytes(const std::string& folder);

// The steps an input may take, the end of its real time, and the room its
// files may take, checked on the way to the emulated hardware and the
// console.
class AccessBudget {
 public:
  AccessBudget(long steps, std::chrono::milliseconds time, std::string folder)
      : steps_(steps),
        deadline_(std::chrono::steady_clock::now() + time),
        folder_(std::move(folder)) {}
  void Spend(long steps = 1) {
    taken_ += steps;
    if (++calls_ % 256 == 0 || taken_ > 2 * steps_) Check();
  }
  // Spent without a check that ends the input: for the waits, which run
  // inside the tool's and the emulated drive's operations.
  void SpendQuietly(long steps) { taken_ += steps; }
  // The folder is measured at every 64th check: a directory walk costs more
  // than the steps between, and the files cannot grow far in them.
  void Check() {
    if (ended_ || taken_ > 2 * steps_ || std::chrono::steady_clock::now() > deadline_ ||
        (++checks_ % 64 == 0 && FolderBytes(folder_) > kMostFileBytes)) {
      ended_ = true;
      throw InputExhausted{};
    }
  }
  bool Spent() const { return ended_ || taken_ > steps_; }

 private:
  long steps_;
  long taken_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::string folder_;
  long calls_ = 0;
  long checks_ = 0;
  bool ended_ = false;
};

// The clock of a run: a wait of the tool or of the emulated drive is one
// step of the running input's budget, however long, and takes no real time.
inline AccessBudget*& RunningBudget() {
  static AccessBudget* running = nullptr;
  return running;
}
inline void CountedSleep(uint32_t) {
  if (RunningBudget() != nullptr) RunningBudget()->SpendQuietly(1);
}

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
  CountingDriver(SocketServicesDriver& inner, AccessBudget& budget)
      : inner_(inner), budget_(budget) {}
  void Interrupt(SsRegisterBlock& registers) override {
    budget_.Spend();
    inner_.Interrupt(registers);
  }

 private:
  SocketServicesDriver& inner_;
  AccessBudget& budget_;
};

// While it lives, and when asked for, files cannot grow past
// kLimitedFileBytes: the soft limit is lowered and SIGXFSZ ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(bool wanted) {
    if (!wanted || ::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(saved_.rlim_max, kLimitedFileBytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  void Lift() {
    if (!active_) return;
    active_ = false;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

// The console's output is dropped; its lines and keys come from the input.
class BoundedConsole : public ConsoleBackend {
 public:
  BoundedConsole(std::deque<std::string> lines, std::string keys, AccessBudget& budget)
      : lines_(std::move(lines)), keys_(std::move(keys)), budget_(budget) {}

  void Write(std::string_view) override { budget_.Spend(); }
  void WriteDeviceText(std::string_view) override { budget_.Spend(); }
  void WriteProgress(std::string_view) override { budget_.Spend(); }
  void Flush() override {}
  bool ReadLine(std::string& line) override {
    budget_.Spend();
    if (lines_.empty()) return false;
    line = lines_.front().substr(0, kMaxLineLength);
    lines_.pop_front();
    return true;
  }
  // Once the steps are spent a key is always waiting, which stops every
  // loop that polls the keyboard.
  bool KeyWaiting() override {
    budget_.Spend();
    return !keys_.empty() || budget_.Spent();
  }
  int ReadKey() override {
    budget_.Spend();
    if (keys_.empty() && budget_.Spent()) return kKeyEscape;
    if (keys_.empty()) throw InputExhausted{};
    int key = static_cast<unsigned char>(keys_.front());
    keys_.erase(0, 1);
    return key;
  }
  void ClearScreen() override { budget_.Spend(); }
  void ClearToEndOfLine() override { budget_.Spend(); }
  void GotoXY(int, int row) override {
    budget_.Spend();
    row_ = row;
  }
  int CursorRow() override { return row_; }

 private:
  std::deque<std::string> lines_;
  std::string keys_;
  AccessBudget& budget_;
  int row_ = 1;
};

// The room the files of a folder take on the disk.
inline off_t FolderBytes(const std::string& folder) {
  off_t total = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) == 0) total += info.st_blocks * 512;
  }
  return total;
}

class InterpreterHarness {
 public:
  // Everything the runs write stays below folder; each input takes at most
  // stepsPerInput steps and timePerInput of real time.
  explicit InterpreterHarness(const std::string& folder, long stepsPerInput = kDefaultStepsPerInput,
                              std::chrono::milliseconds timePerInput = kDefaultTimePerInput)
      : folder_(folder),
        work_(folder + "/work"),
        stepsPerInput_(stepsPerInput),
        timePerInput_(timePerInput) {
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(folder + "/data");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    SetSleepForTesting(CountedSleep);
    SetEmulatedSleepForTesting(CountedSleep);
    static const LocalDateTime kFixedClock{2026, 12, 22, 5, 6, 7};
    SetClockForTesting(&kFixedClock);
  }

  ~InterpreterHarness() {
    Interp.ScriptFile.Close();
    SetConsole(nullptr);
    SetEmulatedSleepForTesting(nullptr);
  }

  // Returns false, with a message on stderr, when the emulated hardware
  // could not be made on the harness's own image, or when the image did not
  // come out of the run whole. An image named by the input may be refused
  // (it may name the script, a folder, ".."): that input ends there.
  bool Run(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    for (char& c : input)
      if (c == '/') c = '_';
    const uint8_t mode = input.empty() ? 0 : static_cast<uint8_t>(input[0]);
    const bool directPorts = mode & 1;
    const bool limitedFileSize = mode & 4;
    if (!input.empty()) input.erase(0, 1);
    std::string imageName = kDefaultImageName;
    if (mode & 2) {
      imageName = Line(input);
      if (imageName.empty() || imageName.find('\0') != std::string::npos)
        imageName = kDefaultImageName;
    }
    Names names;
    if ((mode & 8) && !ReadNames(Line(input), names)) return true;
    const std::string faults = names.Faults.empty() ? std::string() : Part(input);
    std::string script = Part(input);
    std::string typed = Part(input);
    std::string keys = input;

    // The file commands name files relative to the working folder.
    std::filesystem::path caller = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    ClearFolder();
    if (!names.Faults.empty()) WriteFile(names.Faults, faults);
    WriteFile(names.Script, script);
    std::deque<std::string> lines{"run " + names.Script};
    for (size_t start = 0; start < typed.size();) {
      size_t end = typed.find('\n', start);
      if (end == std::string::npos) end = typed.size();
      lines.push_back(typed.substr(start, end - start));
      start = end + 1;
    }

    std::string error;
    EmulationConfig config;
    const std::string imagePath = work_ + "/" + imageName;
    if (names.Faults.empty()) {
      config.DefaultImagePath = imagePath;
    } else {
      EmulatedDriveConfig card;
      card.Location = "socket1";
      card.ImagePath = imagePath;
      card.FaultsPath = work_ + "/" + names.Faults;
      config.Drives.push_back(card);
    }
    // As at the program's start-up: no data file may be a file of the run.
    ForgetReservedFiles();
    std::unique_ptr<Emulation> hardware = CreateEmulation(config, error);
    if (!hardware) {
      std::filesystem::current_path(caller);
      // The harness's own image on a card without a fault file must open,
      // unless the input named it for its script.
      const bool harnessFault =
          imageName == kDefaultImageName && names.Faults.empty() && names.Script != imageName;
      if (harnessFault) std::fprintf(stderr, "harness: %s\n", error.c_str());
      return !harnessFault;
    }
    for (const auto& [device, inode] : hardware->ImageFiles()) ReserveFile(device, inode);
    struct stat imageBefore {};
    if (::stat(imagePath.c_str(), &imageBefore) != 0) {
      std::filesystem::current_path(caller);
      std::perror("harness: the image is gone after start-up");
      return false;
    }
    AccessBudget budget(stepsPerInput_, timePerInput_, work_);
    RunningBudget() = &budget;
    CountingBus bus(hardware->Bus(), budget);
    CountingDriver driver(hardware->Driver(), budget);
    SetPortBus(&bus);
    SetSocketServicesDriver(&driver);

    BoundedConsole console(std::move(lines), keys, budget);
    SetConsole(&console);
    ResetToolState();
    ForgetLabels();
    std::memset(Drive.TransferBuffer, 0, kTransferBufferSize);
    Surface.Reports = names.Reports;
    Drive.Access = directPorts ? DriveAccess::Ports : DriveAccess::SocketServices;
    if (!directPorts) {
      Drive.ControlRegister = 0x0E;
      SsInquireAdapter(0, Drive.TransferBuffer, Drive.SocketCount);
    }
    FileSizeLimit limit(limitedFileSize);
    try {
      while (Interp.CommandStatus <= 0) {
        budget.Spend(kStepsPerLine);
        budget.Check();
        if (!ReadNextLine()) break;
        RunCommandLine();
      }
    } catch (const InputExhausted&) {
    }
    limit.Lift();
    RunningBudget() = nullptr;
    // The run's state goes with it: what it allocated is freed before the
    // input ends, so the fuzzer sees as many frees as allocations and does
    // not run the input again to look for a leak.
    ResetToolState();
    ForgetLabels();
    SetConsole(nullptr);
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    hardware.reset();
    ForgetReservedFiles();
    std::filesystem::current_path(caller);
    return ImageCameThrough(imagePath, imageBefore);
  }

 private:
  struct Names {
    std::string Faults;  // empty: the default card without faults
    std::string Script = "fuzz.scr";
    ReportFiles Reports;
  };

  // Takes the text up to the next separator off the front of input.
  static std::string Part(std::string& input) {
    static constexpr std::string_view kSeparator = "\n%%\n";
    size_t at = input.find(kSeparator);
    std::string part = input.substr(0, at);
    input.erase(0, at == std::string::npos ? input.size() : at + kSeparator.size());
    return part;
  }

  // Takes the first line off the front of input.
  static std::string Line(std::string& input) {
    size_t end = input.find('\n');
    std::string line = input.substr(0, end);
    input.erase(0, end == std::string::npos ? input.size() : end + 1);
    return line;
  }

  // The words KEY=NAME of the names' line; false, and the input goes no
  // further, for a name the program would refuse before it runs anything:
  // two surface test files in one.
  static bool ReadNames(const std::string& line, Names& names) {
    for (size_t start = 0; start < line.size();) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      const std::string word = line.substr(start, end - start);
      start = end + 1;
      const size_t equals = word.find('=');
      if (equals == std::string::npos || equals + 1 == word.size() ||
          word.find('\0') != std::string::npos)
        continue;
      const std::string key = word.substr(0, equals), name = word.substr(equals + 1);
      if (key == "faults") names.Faults = name;
      if (key == "script") names.Script = name;
      for (const ReportFormatRow& format : kReportFormats)
        if (key == format.Option + 2) names.Reports[format.Format] = name;
    }
    for (size_t i = 0; i < kReportFormatCount; ++i)
      for (size_t j = i + 1; j < kReportFormatCount; ++j)
        if (!names.Reports.Paths[i].empty() && names.Reports.Paths[i] == names.Reports.Paths[j])
          return false;
    return true;
  }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream out(work_ + "/" + name, std::ios::binary);
    out << text;
  }

  // The image is the same regular file, of the same size, as at start-up:
  // no command may have replaced, truncated or grown it through a data file.
  static bool ImageCameThrough(const std::string& path, const struct stat& before) {
    struct stat after {};
    if (::lstat(path.c_str(), &after) != 0) {
      std::fprintf(stderr, "harness: the image %s is gone\n", path.c_str());
      return false;
    }
    if (!S_ISREG(after.st_mode) || after.st_ino != before.st_ino || after.st_dev != before.st_dev ||
        after.st_size != before.st_size) {
      std::fprintf(
          stderr, "harness: the image %s changed from %lld to %lld bytes (inode %llu to %llu)\n",
          path.c_str(), static_cast<long long>(before.st_size),
          static_cast<long long>(after.st_size), static_cast<unsigned long long>(before.st_ino),
          static_cast<unsigned long long>(after.st_ino));
      return false;
    }
    return true;
  }

  void ClearFolder() const {
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  WiredTool wired_;
  std::string folder_;
  std::string work_;
  long stepsPerInput_;
  std::chrono::milliseconds timePerInput_;
};

}  // namespace harness
