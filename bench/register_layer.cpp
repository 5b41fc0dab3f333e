// 64-sector READ SECTORS and WRITE SECTORS through the register layer into
// the emulated drive, over ports and through Socket Services, against a
// plain memcpy of the same 32 KB in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ata/registers.h"
#include "ata/socket_services.h"
#include "core/tool_state.h"
#include "emu/emulation.h"

namespace {

constexpr int kSectors = 64;
constexpr size_t kBytes = kSectors * 512;

struct Rig {
  std::string folder;
  std::unique_ptr<Emulation> emulation;
  // Both transfer benchmarks share this buffer: reads overwrite the 0x5A fill and writes send
  // whatever it then holds.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBytes, 0x5A);

  // The data folder is set in the environment before the emulation is created. The bus and the
  // driver are borrowed from the emulation, which must outlive their use.
  Rig() {
    char pattern[] = "/tmp/vata_bench_XXXXXX";
    folder = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    EmulationConfig config;
    config.DefaultImagePath = folder + "/vata/default.img";
    std::string error;
    emulation = CreateEmulation(config, error);
    if (emulation == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(2);
    }
    ResetToolState();
    SetPortBus(&emulation->Bus());
    SetSocketServicesDriver(&emulation->Driver());
  }
  // Detaches the register layer before the emulation it points into is destroyed; the folder with
  // the image goes last.
  ~Rig() {
    SetPortBus(nullptr);
    SetSocketServicesDriver(nullptr);
    emulation.reset();
    std::filesystem::remove_all(folder);
  }
};

// Built on the first call, so a run of the memcpy benchmark alone creates no emulation.
Rig& TheRig() {
  static Rig rig;
  return rig;
}

// While bit 0x80 (busy) is set the other bits are ignored. The first status without it decides:
// 0x58 & 0x09 is 0x08, data is ready; 0x51 gives 0x01, an error, so false.
bool WaitForData() {
  for (int polls = 0; polls < 1000; ++polls) {
    const uint8_t status = ReadRegister(RegStatus);
    if (!(status & 0x80)) return (status & 0x09) == 0x08;
  }
  return false;
}

// The drive is selected first and the command register comes last, because writing it starts the
// command with the values already loaded.
void IssueCommand(uint8_t command) {
  WriteRegister(RegDriveHead, 0xA0);
  WriteRegister(RegSectorCount, kSectors);
  WriteRegister(RegSectorNumber, 1);
  WriteRegister(RegCylinderLow, 10);
  WriteRegister(RegCylinderHigh, 0);
  WriteRegister(RegCommand, command);
}

void UseMode(uint8_t mode) {
  Tool.AccessMode = mode;
  Tool.IoBase = 0x1F0;
  Tool.Adapter = 0;
  Tool.Socket = 1;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes, 0x5A), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    // These two keep the compiler from dropping a copy whose result nobody reads.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_ReadSectors(benchmark::State& state) {
  Rig& rig = TheRig();
  UseMode(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    IssueCommand(0x20);
    // One command moves all 64 sectors, but the drive requests data for each separately, hence a
    // wait per sector.
    for (int i = 0; i < kSectors; ++i) {
      if (!WaitForData()) {
        state.SkipWithError("no data request");
        return;
      }
      ReadDataWords(512, std::span<uint8_t>(rig.buffer).subspan(static_cast<size_t>(i) * 512, 512));
    }
    benchmark::DoNotOptimize(rig.buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_WriteSectors(benchmark::State& state) {
  Rig& rig = TheRig();
  UseMode(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    IssueCommand(0x30);
    for (int i = 0; i < kSectors; ++i) {
      if (!WaitForData()) {
        state.SkipWithError("no data request");
        return;
      }
      WriteDataWords(512,
                     std::span<const uint8_t>(rig.buffer).subspan(static_cast<size_t>(i) * 512, 512));
    }
    // Ready with busy, data request and error all clear. A drive still expecting data would show
    // 0x08 as well.
    if (ReadRegister(RegStatus) != 0x50) {
      state.SkipWithError("write did not end ready");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ReadSectors)->Arg(0)->Arg(1)->ArgName("socket");
BENCHMARK(BM_WriteSectors)->Arg(0)->Arg(1)->ArgName("socket");

// Prints the usual table, then MB/s and the ratio to memcpy of each run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // Time per iteration, that is per 32 KB; a later run of the same name replaces it.
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_Memcpy");
    // Without a memcpy time, as when a filter leaves it out, there is no ratio to print.
    if (base == times_.end()) return;
    std::printf("\n%-28s %12s %14s\n", "transfer of 32 KB", "MB/s", "x memcpy time");
    for (const auto& [name, time] : times_) {
      const double seconds = time * 1e-9;  // the default unit is ns
      // With memcpy at 1,000 ns, a transfer of 50,000 ns prints 655.4 MB/s and 50.0.
      std::printf("%-28s %12.1f %14.1f\n", name.c_str(), kBytes / seconds / 1e6,
                  time / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Calls the reporter's ReportRuns as results arrive and Finalize at the end.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
