// The capacity probe's cost: on emulated 64 MiB cards (genuine, with and
// without a write cache, and fake in each mode) the sectors it writes, as
// it counts them and as the image receives them, against the 1 % of the card
// it may write on a genuine one, and its time. Each card is probed in this
// process over ports, as the command line does.
//
//   build/bench/bench_capacity_probe [--size=64M] [--dir=/dev/shm] [--rounds=3]
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drive/drive_state.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/disk_image.h"
#include "emu/emulation.h"
#include "interp/interp_state.h"
#include "surface/capacity_probe.h"

namespace {

// Sectors that reached the image file in the current round. CountingWrite adds to it, main zeroes
// it just before the probe starts and reads it once the emulation is gone.
uint64_t imageSectorsWritten = 0;
// Passes the write on to pwrite and returns its result unchanged, so the emulation still sees
// short writes and errors.
ssize_t CountingWrite(int fd, const void* data, size_t bytes, off_t offset) {
  const ssize_t done = pwrite(fd, data, bytes, offset);
  // A failed write returns -1, which must not reach the unsigned cast.
  if (done > 0) imageSectorsWritten += static_cast<uint64_t>(done) / 512;
  return done;
}

// The faults text is written out as the card's faults file. The word "fake" in it also exempts the
// card from the 1 % limit.
struct Card {
  const char* name;
  std::string faults;
};

}  // namespace

int main(int argc, char** argv) {
  long long size = 64LL << 20;
  std::string dir = "/dev/shm";
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The number counts MiB and atoll stops at the suffix: "64M" gives 64, shifted to 67108864
    // bytes.
    if (a.rfind("--size=", 0) == 0) size = std::atoll(a.c_str() + 7) << 20;
    if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    // At least one round, because the median below indexes into the list of times.
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
  }
  const uint64_t sectors = static_cast<uint64_t>(size) / 512;
  const std::string folder = dir + "/vata-bench-probe-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string image = folder + "/card.img", faults = folder + "/faults.txt";
  // For 64 MiB there are 131072 sectors, so half is 65536 and a quarter 32768.
  const uint64_t half = sectors / 2, quarter = sectors / 4;
  const std::vector<Card> cards = {
      {"genuine", ""},
      {"genuine, cache 64 (FLUSH CACHE)", "cache 64\n"},
      {"genuine, cache 512 noflush", "cache 512 noflush\n"},
      {"wraps at half", "fake wrap " + std::to_string(half) + "\n"},
      {"drops past a quarter", "fake drop " + std::to_string(quarter) + "\n"},
      {"fails past 3000000 bytes", "fake error " + std::to_string(3000000 / 512) + "\n"},
      {"wraps at half, cache 512 noflush",
       "fake wrap " + std::to_string(half) + "\ncache 512 noflush\n"},
  };
  // The probe's own lines go nowhere; the table to standard output.
  std::FILE* table = fdopen(dup(1), "w");
  // The table holds its own duplicate of descriptor 1, taken before stdout is redirected, so it
  // still reaches the original output.
  if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  std::fprintf(table,
               "card of %llu sectors (%lld MiB), 1 %% = %llu sectors; medians of %d rounds\n\n",
               static_cast<unsigned long long>(sectors), size >> 20,
               static_cast<unsigned long long>(sectors / 100), rounds);
  std::fflush(table);
  std::fprintf(
      table,
      "| card | verdict | sectors written (probe) | written to the image | of the card | time |\n");
  std::fprintf(table, "|---|---|---|---|---|---|\n");
  SetImageCallsForTesting(nullptr, CountingWrite);
  int status = 0;
  for (const Card& card : cards) {
    std::vector<double> times;
    CapacityProbeResult result;
    uint64_t toImage = 0;
    for (int round = 0; round < rounds; ++round) {
      // Each round starts on a new, empty image, so nothing an earlier probe wrote carries over.
      // The file must exist before resize_file can extend it.
      std::filesystem::remove(image);
      { std::ofstream(image, std::ios::binary).close(); }
      std::filesystem::resize_file(image, static_cast<uintmax_t>(size));
      // The temporary stream closes at the end of this statement, so the text is in the file
      // before the emulation is created.
      std::ofstream(faults) << card.faults;
      EmulationConfig config;
      EmulatedDriveConfig drive;
      drive.Location = "master";
      drive.ImagePath = image;
      // 16 heads of 64 sectors make 1024 sectors a cylinder: 131072 sectors give 128 cylinders.
      // Whole MiB always divide evenly.
      drive.Cylinders = static_cast<int>(sectors / (16 * 64));
      drive.Heads = 16;
      drive.Sectors = 64;
      drive.FaultsPath = faults;
      config.Drives = {drive};
      config.DefaultImagePath = folder + "/default.img";
      std::string error;
      auto emulation = CreateEmulation(config, error);
      if (!emulation) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      // All cards share this process and its global state, so the reset comes first and the drive
      // settings after it.
      ResetToolState();
      Drive.Access = DriveAccess::Ports;
      Drive.ControlRegister = 0x206;
      Drive.DriveNumber = 0;
      SetPortBus(&emulation->Bus());
      CapacityProbeSettings settings;
      settings.JournalFolder = folder + "/journals";
      settings.Quiet = true;
      // Zeroed after the setup, so only writes from the probe onwards count.
      imageSectorsWritten = 0;
      const auto start = std::chrono::steady_clock::now();
      RunCapacityProbe(settings, &result);
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The bus belongs to the emulation, so the pointer is dropped before its owner is destroyed.
      SetPortBus(nullptr);
      emulation.reset();  // the cache goes to the image
      // Read after the reset to include what the cache still held. The table shows the last
      // round's count, while the time is taken over all rounds.
      toImage = imageSectorsWritten;
    }
    // With an even number of rounds the upper middle value is shown: of 4 times, the third
    // smallest.
    std::sort(times.begin(), times.end());
    const double percent =
        100.0 * static_cast<double>(result.SectorsWritten) / static_cast<double>(sectors);
    std::fprintf(table, "| %s | %s | %llu | %llu | %.2f %% | %.3f s |\n", card.name,
                 CapacityVerdictLine(result).c_str(),
                 static_cast<unsigned long long>(result.SectorsWritten),
                 static_cast<unsigned long long>(toImage), percent, times[times.size() / 2]);
    // The limit applies to the probe's own count, not the image's. On 131072 sectors, 1310 pass
    // and 1311 set exit status 1.
    if (card.faults.find("fake") == std::string::npos && percent > 1.0) status = 1;
  }
  SetImageCallsForTesting(nullptr, nullptr);
  std::filesystem::remove_all(folder);
  std::fprintf(table, "\n%s\n",
               status == 0 ? "every genuine card: at most 1 % of it written"
                           : "a genuine card had more than 1 % of it written");
  return status;
}
