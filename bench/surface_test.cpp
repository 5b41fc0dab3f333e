// Sectors per second of the menu's surface test on a 1 GiB emulated card
// (4096/16/32, 2,097,152 sectors), beside badblocks -b 512 -c 64 reading the
// same image file in the same run.
//
// The console stands in for the terminal console in its two settings. At a
// terminal (argument 0) progress lines are coalesced to one screen update per
// 100 ms by the clock, and every key test polls a file descriptor, as the
// terminal console polls its input. With input and output redirected
// (argument 1) every line is written out and a key test makes no system call.
// The two settle waits of one second each (after the reset and after
// the drive parameters) are the drive's time, not the test's, and are left
// out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "ata/registers.h"
#include "ata/socket_services.h"
#include "core/tool_state.h"
#include "emu/emulation.h"
#include "menu/menu.h"
#include "platform/clock.h"
#include "platform/console.h"

extern char** environ;

namespace {
constexpr int kCylinders = 4096, kHeads = 16, kSectors = 32;
constexpr double kTotalSectors = double(kCylinders) * kHeads * kSectors;

class BenchConsole : public ConsoleBackend {
 public:
  explicit BenchConsole(bool terminal) : terminal_(terminal) {
    if (pipe(keys_) != 0) std::abort();
  }
  ~BenchConsole() override {
    close(keys_[0]);
    close(keys_[1]);
  }
  void Write(std::string_view text) override { written_ += text.size(); }
  void WriteDeviceText(std::string_view bytes) override { written_ += bytes.size(); }
  void WriteProgress(std::string_view text) override {
    if (!terminal_) {
      written_ += text.size() + 1;
      ++screenUpdates_;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - shownAt_ >= std::chrono::milliseconds(100)) {
      shownAt_ = now;
      written_ += text.size();
      ++screenUpdates_;
    }
  }
  void Flush() override {}
  bool ReadLine(std::string&) override { return false; }
  bool KeyWaiting() override {
    if (!terminal_) return false;
    pollfd p = {keys_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  int ReadKey() override { return 'n'; }  // no repair
  void ClearScreen() override {}
  void ClearToEndOfLine() override {}
  void GotoXY(int, int) override {}
  int CursorRow() override { return 1; }

  long screenUpdates_ = 0;

 private:
  bool terminal_;
  int keys_[2];
  size_t written_ = 0;
  std::chrono::steady_clock::time_point shownAt_{};
};

void NoSleep(uint32_t) {}

std::string folder;
std::string image;
double terminalRate = 0, redirectedRate = 0, badblocksRate = 0;

void MakeImage() {
  char pattern[] = "/tmp/vata-bench-surface-XXXXXX";
  folder = mkdtemp(pattern);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  image = folder + "/card.img";
  // Written out, not sparse, so that badblocks reads real blocks.
  FILE* file = std::fopen(image.c_str(), "wb");
  std::string block(1 << 20, '\0');
  for (double written = 0; written < kTotalSectors * 512; written += block.size())
    std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);
}

void BM_SurfaceTest(benchmark::State& state) {
  EmulationConfig config;
  EmulatedDriveConfig drive;
  drive.Location = "socket1";
  drive.ImagePath = image;
  drive.Cylinders = kCylinders;
  drive.Heads = kHeads;
  drive.Sectors = kSectors;
  config.Drives.push_back(drive);
  config.DefaultImagePath = folder + "/default.img";
  std::string error;
  std::unique_ptr<Emulation> emulation = CreateEmulation(config, error);
  if (emulation == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  SetPortBus(&emulation->Bus());
  SetSocketServicesDriver(&emulation->Driver());
  SetSleepForTesting(NoSleep);
  BenchConsole console(state.range(0) == 0);
  SetConsole(&console);
  ResetToolState();
  Tool.ControlRegister = 0x0E;
  Tool.SocketCount = 2;
  for (auto _ : state) {
    SurfaceTest();
    if (Tool.TotalSectors != kTotalSectors || Tool.LoopCount != 0 || Tool.DefectiveCount != 0) {
      state.SkipWithError("the surface test did not verify the whole drive");
      break;
    }
  }
  state.counters["sectors_per_second"] =
      benchmark::Counter(kTotalSectors, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(state.range(0) == 0 ? "terminal" : "redirected");
  state.counters["lines_shown"] = double(console.screenUpdates_) / double(state.iterations());
  SetConsole(nullptr);
  SetSleepForTesting(nullptr);
  SetPortBus(nullptr);
  SetSocketServicesDriver(nullptr);
}
BENCHMARK(BM_SurfaceTest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Badblocks(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid;
    const char* argv[] = {"badblocks", "-b", "512", "-c", "64", image.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "badblocks", &actions, nullptr,
                                     const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("badblocks (package e2fsprogs) did not run");
      break;
    }
  }
  state.counters["sectors_per_second"] =
      benchmark::Counter(kTotalSectors, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Badblocks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps each benchmark's rate for the ratio printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("sectors_per_second");
      if (found == run.counters.end() || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      if (name.find("BM_SurfaceTest/0/") == 0) terminalRate = found->second.value;
      if (name.find("BM_SurfaceTest/1/") == 0) redirectedRate = found->second.value;
      if (name.find("BM_Badblocks") == 0) badblocksRate = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeImage();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (badblocksRate > 0) {
    std::printf("badblocks -b 512 -c 64: %.0f sectors/s\n", badblocksRate);
    if (terminalRate > 0)
      std::printf("surface test at a terminal: %.0f sectors/s, %.2f times badblocks\n",
                  terminalRate, terminalRate / badblocksRate);
    if (redirectedRate > 0)
      std::printf("surface test redirected: %.0f sectors/s, %.2f times badblocks\n",
                  redirectedRate, redirectedRate / badblocksRate);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
