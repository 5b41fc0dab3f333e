// The surface test's write mode over rounds on one emulated drive, in this
// process: each round's time and the commands it sent, counted at the
// drive's command register, then the median time and the least and most
// commands of a round. A clean drive should take the same commands in every
// round, whatever the machine's load does to single batches.
//
//   build/bench/bench_write_rounds [--rounds=N] [--size=16M] [--batch=256]
//                                  [--mode=write|read|verify] [--dir=/dev/shm]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access/port_bus.h"
#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "surface/surface_report.h"
#include "surface/surface_state.h"
#include "surface/surface_walk.h"

namespace {

// The emulated channel's bus with every command written counted.
class CountingBus final : public PortBus {
 public:
  // The wrapped bus is held by reference, so the emulation it comes from must outlive every access
  // made through this object.
  explicit CountingBus(PortBus& inner) : inner_(inner) {}
  uint64_t Commands = 0;
  uint8_t InByte(uint16_t port) override { return inner_.InByte(port); }
  uint16_t InWord(uint16_t port) override { return inner_.InWord(port); }
  void OutByte(uint16_t port, uint8_t value) override {
    // 1F7h is the command register when written and the status register when read, so only the
    // byte write counts; polling the status adds nothing.
    if (port == 0x1F7) ++Commands;
    inner_.OutByte(port, value);
  }
  void OutWord(uint16_t port, uint16_t value) override { inner_.OutWord(port, value); }
  // Block moves are passed on whole, so the inner bus's own way of moving them is what the rounds
  // time.
  void InWords(uint16_t port, uint8_t* bytes, size_t count) override {
    inner_.InWords(port, bytes, count);
  }
  void OutWords(uint16_t port, const uint8_t* bytes, size_t count) override {
    inner_.OutWords(port, bytes, count);
  }

 private:
  PortBus& inner_;
};

// rfind from position 0 is a prefix test: "--rounds=9" with the name "rounds" gives "9". Without
// the "=" nothing matches, and value is left untouched.
bool Option(const char* arg, const char* name, std::string& value) {
  const std::string prefix = std::string("--") + name + "=";
  if (std::string(arg).rfind(prefix, 0) != 0) return false;
  value = arg + prefix.size();
  return true;
}

// strtoull stops at the suffix, so "16M" gives 16 << 20 = 16777216. Any other ending, small
// letters included, counts plain bytes; text without leading digits gives 0, which main refuses as
// out of range.
uint64_t Bytes(const std::string& text) {
  const uint64_t n = std::strtoull(text.c_str(), nullptr, 10);
  switch (text.empty() ? 0 : text.back()) {
    case 'G':
      return n << 30;
    case 'M':
      return n << 20;
    case 'K':
      return n << 10;
  }
  return n;
}

// The slow batches a record counts (none in a tree that does not count
// them, so that the same program measures a tree from before).
template <class Record>
unsigned long long SlowBatchesOf(const Record& record) {
  // The test works only because Record is a template parameter: the branch not taken is then never
  // instantiated, and a record without the field still compiles.
  if constexpr (requires { record.SlowBatches; })
    return record.SlowBatches;
  else
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  uint64_t size = 16ull << 20;
  uint32_t batch = 256;
  SurfaceMode mode = SurfaceMode::Write;
  std::string dir = "/dev/shm";
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (Option(argv[i], "rounds", value)) {
      // atoi gives 0 for text that is no number; at least one round must run, since the median and
      // the extremes below read from the lists.
      rounds = std::max(1, std::atoi(value.c_str()));
    } else if (Option(argv[i], "size", value)) {
      size = Bytes(value);
    } else if (Option(argv[i], "batch", value)) {
      batch = static_cast<uint32_t>(std::max(1, std::atoi(value.c_str())));
    } else if (Option(argv[i], "mode", value)) {
      // Any value other than "read" and "verify" selects write mode.
      mode = value == "read"     ? SurfaceMode::Read
             : value == "verify" ? SurfaceMode::Verify
                                 : SurfaceMode::Write;
    } else if (Option(argv[i], "dir", value)) {
      dir = value;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // A geometry of 16 heads and 63 sectors; the cylinders the size holds.
  const uint32_t cylinders = static_cast<uint32_t>(size / (16 * 63 * 512));
  // A cylinder is 16 * 63 * 512 = 516096 bytes, so the default 16M gives 32 cylinders (32256
  // sectors) and the remainder is dropped.
  if (cylinders == 0 || cylinders > 65535) {
    std::fprintf(stderr, "size out of range\n");
    return 2;
  }
  // The process id keeps runs at the same time out of each other's folder.
  const std::string folder = dir + "/vata-write-rounds-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string image = folder + "/card.img";
  {
    std::ofstream out(image, std::ios::binary);
    // Writing only the last byte gives the file its full length; the sectors before it read as
    // zeros. The block closes the stream before the emulation is created on the image.
    out.seekp(static_cast<std::streamoff>(cylinders) * 16 * 63 * 512 - 1);
    out.put('\0');
  }
  EmulationConfig config;
  EmulatedDriveConfig drive;
  drive.Location = "master";
  drive.ImagePath = image;
  drive.Cylinders = static_cast<int>(cylinders);
  drive.Heads = 16;
  drive.Sectors = 63;
  config.Drives.push_back(drive);
  config.DefaultImagePath = folder + "/default.img";
  std::string error;
  std::unique_ptr<Emulation> emulation = CreateEmulation(config, error);
  if (emulation == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ResetToolState();
  Drive.Access = DriveAccess::Ports;
  Drive.ControlRegister = 0x206;
  CountingBus bus(emulation->Bus());
  // The bus and the driver are registered by pointer, so both must be taken out again before their
  // objects end.
  SetPortBus(&bus);
  SetSocketServicesDriver(&emulation->Driver());

  std::printf("%s mode, %u sectors, batch %u, %d rounds\n", SurfaceModeName(mode),
              cylinders * 16 * 63, batch, rounds);
  std::printf("round  seconds  commands  slow batches\n");
  std::vector<double> times;
  std::vector<uint64_t> counts;
  for (int round = 1; round <= rounds; ++round) {
    // Cleared before the setup, so a round's count and time include its IDENTIFY as well as the
    // walk.
    bus.Commands = 0;
    const auto start = std::chrono::steady_clock::now();
    StartSurfaceTest();
    if (IdentifySurface(Drive.IdentifyTable[0], 0) != SurfaceSetup::Ready) {
      std::fprintf(stderr, "the drive gave no IDENTIFY data\n");
      return 1;
    }
    SetSurfaceGeometry(0);
    SurfaceWalkSettings settings;
    settings.Mode = mode;
    settings.Batch = batch;
    WalkSurface(SurfaceWalkHooks{}, settings);
    FinishSurfaceRecord("");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    counts.push_back(bus.Commands);
    std::printf("%5d  %7.3f  %8llu  %llu\n", round, seconds,
                static_cast<unsigned long long>(bus.Commands), SlowBatchesOf(LastSurfaceRecord()));
  }
  // Unhooked first, then the emulation ends, and only then is the folder with its image removed.
  SetPortBus(nullptr);
  SetSocketServicesDriver(nullptr);
  emulation.reset();
  std::filesystem::remove_all(folder);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const auto [least, most] = std::minmax_element(counts.begin(), counts.end());
  // Nine rounds take index 4, the fifth time; an even number takes the upper of the two middle
  // ones.
  std::printf("median %.3f s (%.3f to %.3f), commands %llu to %llu\n", sorted[sorted.size() / 2],
              sorted.front(), sorted.back(), static_cast<unsigned long long>(*least),
              static_cast<unsigned long long>(*most));
  return 0;
}
