// Reads a 1 GiB emulated drive into a data file with the tool itself
// (loop 32768, then read ... 64 FILE: 32 KB per repetition) and copies the same
// image with dd bs=32k into the same folder, in one run, then prints both
// throughputs and their ratio. The folder is $VATA_BENCH_DIR, else $TMPDIR,
// else /tmp.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr long long kCylinders = 2048, kHeads = 16, kSectors = 64;
constexpr long long kImageBytes = kCylinders * kHeads * kSectors * 512;  // 1 GiB
constexpr long long kRepetitions = kImageBytes / (64 * 512);

std::string folder, image;
double vataMBps = 0, ddMBps = 0;

std::string BenchFolder() {
  for (const char* name : {"VATA_BENCH_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return "/tmp";
}

// Every sector holds its own LBA and a pattern, so a misplaced sector shows.
bool MakeImage() {
  std::string pattern = BenchFolder() + "/vata-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  folder = pattern;
  image = folder + "/drive.img";
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  FILE* out = std::fopen(image.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<unsigned char> chunk(1 << 20);
  for (long long lba = 0; lba < kImageBytes / 512; ++lba) {
    unsigned char* sector = chunk.data() + (lba % 2048) * 512;
    for (int i = 0; i < 512; ++i) sector[i] = static_cast<unsigned char>(i * 13 + lba);
    std::snprintf(reinterpret_cast<char*>(sector), 16, "LBA %010lld", lba);
    if (lba % 2048 == 2047 && std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) return false;
  }
  // On the disk before either run starts, so that neither waits for the
  // system to write the new image back.
  const bool synced = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  return std::fclose(out) == 0 && synced;
}

long long FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Runs a shell command and returns its wall time in seconds, or -1 on failure.
double Timed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

void Measure(benchmark::State& state, const std::string& command, const std::string& output, double& mbps) {
  for (auto _ : state) {
    std::filesystem::remove(output);
    double seconds = Timed(command);
    if (seconds < 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    if (FileSize(output) != kImageBytes || std::system(("cmp -s " + image + " " + output).c_str()) != 0) {
      state.SkipWithError("the copy differs from the image");
      return;
    }
    mbps = kImageBytes / 1e6 / seconds;
    std::filesystem::remove(output);
  }
  state.SetBytesProcessed(state.iterations() * kImageBytes);
  state.counters["MB/s"] = mbps;
}

void BM_VataReadToFile(benchmark::State& state) {
  std::string output = folder + "/read.bin";
  std::string script = "printf 'id\\nloop " + std::to_string(kRepetitions) + "\\nread 0 0 1 64 " + output + "\\nq\\n'";
  std::string command = script + " | " VATA_BINARY " -c --access=ports --drive master=" + image + ",geometry=" +
                        std::to_string(kCylinders) + "/" + std::to_string(kHeads) + "/" + std::to_string(kSectors) +
                        " >/dev/null";
  Measure(state, command, output, vataMBps);
}

void BM_DdCopy(benchmark::State& state) {
  std::string output = folder + "/dd.bin";
  Measure(state, "dd if=" + image + " of=" + output + " bs=32k status=none", output, ddMBps);
}

BENCHMARK(BM_VataReadToFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdCopy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeImage()) {
    std::fprintf(stderr, "cannot make the 1 GiB image in %s\n", BenchFolder().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  if (vataMBps > 0 && ddMBps > 0)
    std::printf("read ... 64 FILE: %.0f MB/s   dd bs=32k: %.0f MB/s   ratio %.2f\n", vataMBps, ddMBps,
                vataMBps / ddMBps);
  return 0;
}
