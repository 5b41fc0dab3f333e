// Console throughput: dump-sized lines into a pipe or file, device text and
// progress lines on a terminal. Output goes to /dev/null, so the figures are
// the console's own cost plus the writes it makes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/terminal_console.h"

namespace {

int NullFd() {
  static int fd = open("/dev/null", O_WRONLY);
  return fd;
}

const std::string kDumpLine =
    " 0000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n";

void BM_DumpLinesIntoAPipe(benchmark::State& state) {
  TerminalConsole console(0, NullFd(), false, false);
  for (auto _ : state) console.Write(kDumpLine);
  console.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDumpLine.size()));
}
BENCHMARK(BM_DumpLinesIntoAPipe);

void BM_DumpLinesOnATerminal(benchmark::State& state) {
  TerminalConsole console(0, NullFd(), false, true);
  for (auto _ : state) console.Write(kDumpLine);
  console.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDumpLine.size()));
}
BENCHMARK(BM_DumpLinesOnATerminal);

void BM_DeviceTextOnATerminal(benchmark::State& state) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  TerminalConsole console(0, NullFd(), false, true);
  for (auto _ : state) console.WriteDeviceText(bytes);
  console.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DeviceTextOnATerminal);

// The caller of a progress line is never held up: most lines only replace the
// waiting one.
void BM_ProgressLinesOnATerminal(benchmark::State& state) {
  TerminalConsole console(0, NullFd(), false, true);
  int sector = 0;
  for (auto _ : state) console.WriteProgress("Reading 0 0 " + std::to_string(++sector % 64));
  console.Flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLinesOnATerminal);

void BM_ProgressLinesIntoAPipe(benchmark::State& state) {
  TerminalConsole console(0, NullFd(), false, false);
  int sector = 0;
  for (auto _ : state) console.WriteProgress("Reading 0 0 " + std::to_string(++sector % 64));
  console.Flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressLinesIntoAPipe);

}  // namespace

BENCHMARK_MAIN();
