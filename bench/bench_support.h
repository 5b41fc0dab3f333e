// What the benchmarks share: running a program as a user runs it (wall time
// and its own peak memory), medians, the images they time on, and option
// values.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline constexpr long long kMiB = 1024 * 1024;
inline constexpr int kHeads = 16, kSectorsPerTrack = 64;

struct Run {
  double seconds = -1;
  double peakMiB = 0;
};

struct Spawn {
  std::vector<std::string> argv;
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  int success = 0;  // the exit code of a run that did its work
  std::string errors = "/dev/null";
};

// Runs the program with the given input and output and waits for it; its
// wall time and its own peak resident set.
//
// The peak comes from /usr/bin/time, a small process of its own: a child
// forked from this driver would count the driver's pages as its own.
inline std::string peakFile;

inline Run Execute(const Spawn& spawn) {
  std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
  full.insert(full.end(), spawn.argv.begin(), spawn.argv.end());
  std::vector<char*> argv;
  for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, spawn.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spawn.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, spawn.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (failed != 0) return run;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return run;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != spawn.success) {
    std::fprintf(stderr, "failed (status %d): %s\n", status, spawn.argv[0].c_str());
    return run;
  }
  run.seconds = std::chrono::duration<double>(end - start).count();
  // The last line: before it, time says when the exit code was not 0.
  std::ifstream peak(peakFile);
  long long kib = 0;
  for (std::string line; std::getline(peak, line);) kib = std::atoll(line.c_str());
  run.peakMiB = static_cast<double>(kib) / 1024.0;
  return run;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline bool SameFiles(const std::string& a, const std::string& b) {
  return std::system(("cmp -s " + a + " " + b).c_str()) == 0;
}

// Every sector holds its own LBA and a pattern, so a misplaced sector shows.
inline bool MakeImage(const std::string& path, long long bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<unsigned char> chunk(1 << 20);
  for (long long lba = 0; lba < bytes / 512; ++lba) {
    unsigned char* sector = chunk.data() + (lba % 2048) * 512;
    for (int i = 0; i < 512; ++i) sector[i] = static_cast<unsigned char>(i * 13 + lba);
    std::snprintf(reinterpret_cast<char*>(sector), 24, "LBA %010lld", lba);
    if (lba % 2048 == 2047 && std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      std::fclose(out);
      return false;
    }
  }
  return std::fclose(out) == 0;
}

// A fresh sparse image of the size, as a new drive.
inline bool MakeSparse(const std::string& path, long long bytes) {
  std::filesystem::remove(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, bytes) == 0;
  return ::close(fd) == 0 && ok;
}

inline void WarmCache(const std::string& path) {
  Execute({{"dd", "if=" + path, "of=/dev/null", "bs=1M", "status=none"}});
}

inline std::string GeometryText(long long bytes) {
  return std::to_string(bytes / 512 / (kHeads * kSectorsPerTrack)) + "/" + std::to_string(kHeads) +
         "/" + std::to_string(kSectorsPerTrack);
}

inline std::string SizeText(long long bytes) {
  return bytes >= 1024 * kMiB ? std::to_string(bytes / (1024 * kMiB)) + " GiB"
                              : std::to_string(bytes / kMiB) + " MiB";
}

inline std::optional<long long> ParseSize(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || value <= 0) return std::nullopt;
  const std::string unit = end;
  if (unit == "M") return value * kMiB;
  if (unit == "G") return value * 1024 * kMiB;
  return std::nullopt;
}

inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace bench
