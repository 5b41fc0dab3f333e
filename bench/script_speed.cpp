// Script speed: a tight loop (label, add, if, goto) and a 100,000-line
// straight script run by the vata program, beside bash running the same work
// in the same run. Prints lines per second, bash statements per second and
// their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

// add works on 16-bit values, so the counter stays below 65,536.
constexpr int kLoopPasses = 50000;
constexpr int kStraightLines = 100000;

std::string folder;
std::map<std::string, double> rates;  // per second, by benchmark name

std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs the program with standard input and output on /dev/null; the wall
// time in seconds, or a negative number when it failed.
double TimedRun(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

void RunTimed(benchmark::State& state, const char* name, const std::vector<std::string>& arguments,
              double units) {
  double best = 0;
  for (auto _ : state) {
    double seconds = TimedRun(arguments);
    if (seconds < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(seconds);
    if (best == 0 || seconds < best) best = seconds;
  }
  state.counters["per_second"] = benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate);
  rates[name] = units / best;
}

std::vector<std::string> Vata(const std::string& script) { return {VATA_BINARY, script}; }
std::vector<std::string> Bash(const std::string& script) { return {"/bin/bash", script}; }

// Lines run per pass: label, add, if (its skip reads quit and endif without
// running them) and goto.
void BM_VataTightLoop(benchmark::State& state) {
  std::string script = WriteFile("loop.scr",
                                 "label top\nadd @mulresult 1\nif @mulresult = " + std::to_string(kLoopPasses) +
                                     "\nquit\nendif\ngoto top\n");
  RunTimed(state, "vata loop", Vata(script), 4.0 * kLoopPasses);
}

// Statements per pass: the loop test, the assignment and the if test.
void BM_BashTightLoop(benchmark::State& state) {
  std::string script = WriteFile("loop.sh", "x=0\nwhile :; do\nx=$((x+1))\nif [[ $x -eq " +
                                                std::to_string(kLoopPasses) + " ]]; then break; fi\ndone\n");
  RunTimed(state, "bash loop", Bash(script), 3.0 * kLoopPasses);
}

void BM_VataStraightScript(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < kStraightLines; ++i) text += "add @mulresult 1\n";
  RunTimed(state, "vata straight", Vata(WriteFile("straight.scr", text + "quit\n")), kStraightLines + 1.0);
}

void BM_BashStraightScript(benchmark::State& state) {
  std::string text = "x=0\n";
  for (int i = 1; i < kStraightLines; ++i) text += "x=$((x+1))\n";
  RunTimed(state, "bash straight", Bash(WriteFile("straight.sh", text + "exit 0\n")), kStraightLines + 1.0);
}

BENCHMARK(BM_VataTightLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashTightLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VataStraightScript)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashStraightScript)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void PrintComparison(const char* what, const std::string& vata, const std::string& bash) {
  if (!rates.count(vata) || !rates.count(bash)) return;
  std::printf("%-16s vata %12.0f lines/s   bash %12.0f statements/s   ratio %.2f\n", what, rates[vata],
              rates[bash], rates[vata] / rates[bash]);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/vata-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nBest of each (whole program runs, start-up included):\n");
  PrintComparison("tight loop", "vata loop", "bash loop");
  PrintComparison("straight script", "vata straight", "bash straight");
  std::filesystem::remove_all(folder);
  return 0;
}
