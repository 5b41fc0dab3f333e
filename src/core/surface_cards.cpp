#include "core/surface_cards.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive/exit_codes.h"
#include "emu/emulation.h"
#include "platform/clock/tick_clock.h"
#include "platform/files/file_checks.h"
#include "platform/files/report_files.h"
#include "platform/files/standard_output_file.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/end_signals.h"
#include "platform/terminal/error_line.h"
#include "platform/terminal/progress_line.h"
#include "surface/surface_words.h"

namespace {
constexpr const char* kProgressVariable = "VATA_PROGRESS_FD";
// The other cards' files, for a worker: one name a line, "\\" and "\n"
// standing for a backslash and a line break.
constexpr const char* kOtherFilesVariable = "VATA_OTHER_CARD_FILES";
constexpr int kWorkerProgressFd = 3;

// Puts the card's number in place of each "%n": for card 2, "r%n.txt" becomes "r2.txt". A "%"
// before another character, or at the end, stays as it is.
std::string Expanded(const std::string& name, size_t card) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == 'n') {
      out += std::to_string(card);
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

// A file one card of the test uses: its image, fault file or device, or one
// of its report files (the name expanded for the card).
struct CardFile {
  size_t Card = 0;
  std::string What;  // "image", "fault file", "device", "--report" ...
  std::string Path;
  bool Shareable = false;  // a fault file may serve several cards
};

std::vector<CardFile> FilesOfCards(const ToolOptions& options) {
  std::vector<CardFile> files;
  const size_t cards = SurfaceCardCount(options);
  for (size_t card = 1; card <= cards; ++card) {
    if (!options.Devices.empty()) {
      files.push_back({card, "device", options.Devices[card - 1]});
    } else if (card <= options.Emulation.Drives.size()) {
      EmulatedDriveConfig drive;
      std::string ignored;
      if (ParseDriveOption(options.Emulation.Drives[card - 1], drive, ignored)) {
        files.push_back({card, "image", drive.ImagePath});
        if (!drive.FaultsPath.empty())
          files.push_back({card, "fault file", drive.FaultsPath, true});
      }
    }
    ToolOptions named = options;
    std::string ignored;
    SurfaceCardFiles(named, card, cards, ignored);
    for (const ReportFormatRow& format : kReportFormats) {
      const std::string& name = named.Reports[format.Format];
      if (!name.empty()) files.push_back({card, format.Option, name});
    }
  }
  return files;
}

std::string Encoded(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    for (const char c : name) {
      if (c == '\\') {
        text += "\\\\";
      } else if (c == '\n') {
        text += "\\n";
      } else {
        text += c;
      }
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> Decoded(const std::string& text) {
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      names.push_back(name);
      name.clear();
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      name += text[++i] == 'n' ? '\n' : text[i];
    } else {
      name += text[i];
    }
  }
  return names;
}

// The names of the files of every card but this one.
std::string OtherCardsFiles(const std::vector<CardFile>& files, size_t card) {
  std::vector<std::string> names;
  for (const CardFile& file : files) {
    if (file.Card != card) names.push_back(file.Path);
  }
  return Encoded(names);
}

// A worker that could not be started keeps -1 in Pid and in both descriptors, so the poll loop,
// the signal and the wait pass it by, and its ExitCode stays at "not run".
struct Worker {
  size_t Card = 0;
  std::string Name;  // the --drive or --device value
  pid_t Pid = -1;
  int Output = -1;    // its standard output and error
  int Progress = -1;  // its progress lines
  // Bytes read after the last newline, kept until the rest of their line arrives.
  std::string OutputPart, ProgressPart;
  uint64_t Walked = 0, Total = 0, Defective = 0, Rate = 0;
  bool Ended = false;  // its "end" line came
  uint64_t Tested = 0, Repaired = 0;
  int ExitCode = kExitSurfaceNotRun;
};

// The worker's command line: the options as read, written back by their
// rows, with the card's own fields: its one card and its own files.
std::vector<std::string> WorkerArguments(const ToolOptions& given, size_t card) {
  ToolOptions options = given;
  std::string ignored;
  SurfaceCardFiles(options, card, 1, ignored);
  if (!options.Devices.empty()) {
    options.Devices = {given.Devices[card - 1]};
  } else {
    options.Emulation.Drives = {given.Emulation.Drives[card - 1]};
    options.Emulation.DriveTyped = {given.Emulation.DriveTyped[card - 1]};
  }
  std::vector<std::string> args = {"vata"};
  for (std::string& arg : OptionArguments(options)) args.push_back(std::move(arg));
  return args;
}

bool StartWorker(Worker& worker, const std::vector<std::string>& args,
                 const std::string& otherFiles) {
  int output[2], progress[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  if (pipe2(progress, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own: a Ctrl-C at the terminal reaches the parent alone,
    // which passes it on once, so no worker takes it twice and ends before
    // its files are written. A worker reads no keys.
    setpgid(0, 0);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    dup2(progress[1], kWorkerProgressFd);
    setenv(kProgressVariable, std::to_string(kWorkerProgressFd).c_str(), 1);
    setenv(kOtherFilesVariable, otherFiles.c_str(), 1);
    execv("/proc/self/exe", argv.data());
    // The parent's console buffer is the parent's to write: not flushed here.
    WriteErrorLineUnflushed(std::string("cannot start the worker: ") + std::strerror(errno));
    _exit(kExitSurfaceNotRun);
  }
  close(output[1]);
  close(progress[1]);
  if (pid < 0) {
    close(output[0]);
    close(progress[0]);
    return false;
  }
  worker.Pid = pid;
  worker.Output = output[0];
  worker.Progress = progress[0];
  return true;
}

// Complete lines out of part, after the bytes just read were added.
std::vector<std::string> TakeLines(std::string& part) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = part.find('\n', start)) != std::string::npos) {
    lines.push_back(part.substr(start, end - start));
    start = end + 1;
  }
  part.erase(0, start);
  return lines;
}

// A line counts only when all four numbers can be read; others are ignored. The "end" line
// replaces the running Defective count with the final one, and its fourth number is not kept.
void TakeProgress(Worker& worker, const std::string& line) {
  unsigned long long a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(line.c_str(), "progress %llu %llu %llu %llu", &a, &b, &c, &d) == 4) {
    worker.Walked = a;
    worker.Total = b;
    worker.Defective = c;
    worker.Rate = d;
  } else if (std::sscanf(line.c_str(), "end %llu %llu %llu %llu", &a, &b, &c, &d) == 4) {
    worker.Ended = true;
    worker.Tested = a;
    worker.Defective = b;
    worker.Repaired = c;
  }
}

struct Screen {
  ProgressStyle Style = ProgressStyle::None;
  ProgressLine Progress;   // the bar on the terminal
  uint64_t LastShown = 0;  // clock ticks
};

void ClearProgress(Screen& screen) { ClearProgressLine(screen.Progress); }

// A line for standard output: on a terminal by the rule for drive bytes, so
// that no worker's message or card's name (a model, a file name) can move
// the cursor or retitle the window; into a file or pipe byte for byte, as
// one card's test writes it.
std::string ForOutput(const std::string& text) {
  return isatty(STDOUT_FILENO) == 1 ? TerminalTextOfDeviceBytes(text) : text;
}

// Each card's percent and rate, the defective sectors of all, and the time
// left until the slowest card ends.
std::string ProgressOfCards(const std::vector<Worker>& workers) {
  std::string line;
  uint64_t defective = 0, slowest = 0;
  bool unknown = false;
  for (const Worker& w : workers) {
    const unsigned percent = w.Total == 0 ? 0 : static_cast<unsigned>(w.Walked * 100 / w.Total);
    line += "[" + std::to_string(w.Card) + "] " + std::to_string(percent) + "% " +
            std::to_string(w.Rate) + "/s  ";
    defective += w.Defective;
    if (w.Ended || w.Walked >= w.Total) continue;
    if (w.Rate == 0) {
      unknown = true;
      continue;
    }
    slowest = std::max(slowest, (w.Total - w.Walked + w.Rate - 1) / w.Rate);
  }
  return line + std::to_string(defective) + " defective  " +
         (unknown ? TimeLeftText(1, 0) : TimeLeftText(slowest, 1)) + " left";
}

void ShowProgress(Screen& screen, const std::vector<Worker>& workers, bool now) {
  if (!ProgressDue(screen.Style, screen.LastShown, ClockTicks(), now)) return;
  if (screen.Style == ProgressStyle::Bar) {
    ShowProgressLine(screen.Progress, ProgressOfCards(workers));
  } else {
    std::fprintf(stderr, "progress: %s\n", ProgressOfCards(workers).c_str());
    std::fflush(stderr);
  }
}

std::string ResultName(int code) {
  if (const char* words = ResultShort(code)) return words;
  switch (code) {
    case kExitNoSocketServices:
      return "no Socket Services";
    case kExitStartupFailure:
      return "refused";
    case kExitOutputFailed:
      return "output not written";
    default:
      if (code > kExitSignalBase)
        return std::string("stopped by ") + EndSignalName(code - kExitSignalBase);
      return "not run or stopped";
  }
}

// How bad a card's end is, for the run's code: a card's results, then the
// station's faults (a refusal, no Socket Services, output not written), which
// a caller must see whatever the cards gave. A card stopped by a signal the
// parent did not get counts as stopped.
int SurfaceExitRank(int code) {
  switch (code) {
    case kExitSurfaceClean:
      return 0;
    case kExitSurfaceRepaired:
      return 1;
    case kExitSurfaceDefective:
      return 2;
    case kExitStartupFailure:
      return 4;
    case kExitNoSocketServices:
      return 5;
    case kExitOutputFailed:
      return 6;
    default:
      return 3;
  }
}

void PrintSummary(const std::vector<Worker>& workers) {
  std::printf("\n%-4s %-10s %-10s %-9s %-20s %-4s %s\n", "CARD", "TESTED", "DEFECTIVE", "REPAIRED",
              "RESULT", "EXIT", "DRIVE");
  for (const Worker& w : workers) {
    std::printf("%-4zu %-10llu %-10llu %-9llu %-20s %-4d %s\n", w.Card,
                static_cast<unsigned long long>(w.Tested),
                static_cast<unsigned long long>(w.Defective),
                static_cast<unsigned long long>(w.Repaired), ResultName(w.ExitCode).c_str(),
                w.ExitCode, ForOutput(w.Name).c_str());
  }
}
}  // namespace

// How progress shows: as --progress says, else a bar on a terminal and
// lines elsewhere; nothing under -q.
ProgressStyle ProgressStyleOf(const ToolOptions& options) {
  switch (options.Progress) {
    case kProgressLines:
      return ProgressStyle::Lines;
    case kProgressBar:
      return ProgressStyle::Bar;
    case kProgressNone:
      return ProgressStyle::None;
    default:
      if (options.Quiet) return ProgressStyle::None;
      return isatty(STDERR_FILENO) == 1 ? ProgressStyle::Bar : ProgressStyle::Lines;
  }
}

// Gives 1 even when neither a device nor a drive was named, so a result of 1 does not prove that
// Drives[0] exists.
size_t SurfaceCardCount(const ToolOptions& options) {
  if (!options.Devices.empty()) return options.Devices.size();
  return std::max<size_t>(options.Emulation.Drives.size(), 1);
}

bool SurfaceCardFiles(ToolOptions& options, size_t card, size_t cards, std::string& error) {
  for (const ReportFormatRow& format : kReportFormats) {
    const char* option = format.Option;
    std::string* name = &options.Reports[format.Format];
    if (name->empty()) continue;
    if (cards > 1 && *name == kStandardOutputName) {
      error = std::string(option) + "=- writes one report to standard output; " +
              std::to_string(cards) +
              " cards are tested, each with its own file: name one with %n for the card's number";
      return false;
    }
    if (cards > 1 && name->find("%n") == std::string::npos) {
      error = std::string(option) + "=" + *name + ": " + std::to_string(cards) +
              " cards are tested, each with its own file: put %n in the name for the card's "
              "number";
      return false;
    }
    *name = Expanded(*name, card);
  }
  return true;
}

bool SurfaceCardFilesApart(const ToolOptions& options, std::string& error) {
  const std::vector<CardFile> files = FilesOfCards(options);
  std::vector<std::string> places;
  for (const CardFile& file : files) places.push_back(FilePlace(file.Path));
  for (size_t a = 0; a < files.size(); ++a) {
    for (size_t b = a + 1; b < files.size(); ++b) {
      if (places[a] != places[b]) continue;
      if (files[a].Shareable && files[b].Shareable) continue;
      // Two report files of one card are told apart with their own message.
      if (files[a].Card == files[b].Card && files[a].What[0] == '-' && files[b].What[0] == '-')
        continue;
      const auto said = [](const CardFile& file) {
        return "card " + std::to_string(file.Card) + "'s " +
               (file.What[0] == '-' ? file.What + "=" + file.Path : file.What + " " + file.Path);
      };
      error = said(files[a]) + " and " + said(files[b]) + " are one file; refused";
      return false;
    }
  }
  return true;
}

void TakeOtherCardFiles() {
  const char* value = std::getenv(kOtherFilesVariable);
  if (value == nullptr) return;
  SetOtherCardFiles(Decoded(value));
  unsetenv(kOtherFilesVariable);
}

int SurfaceWorkerProgressFd() {
  const char* value = std::getenv(kProgressVariable);
  if (value == nullptr) return -1;
  const int fd = std::atoi(value);
  // Removed once read, so processes started later do not inherit it; a second call therefore
  // returns -1.
  unsetenv(kProgressVariable);
  // Text that is no number gives 0 from atoi and is refused like the standard descriptors; fcntl
  // checks that the descriptor is really open.
  return fd > 2 && fcntl(fd, F_GETFD) != -1 ? fd : -1;
}

int RunSurfaceWorkers(const ToolOptions& options) {
  const size_t cards = SurfaceCardCount(options);
  std::vector<Worker> workers(cards);
  const std::vector<CardFile> cardFiles = FilesOfCards(options);
  Screen screen;
  screen.Style = ProgressStyleOf(options);
  StartTickClock();
  screen.LastShown = ClockTicks();
  for (size_t i = 0; i < cards; ++i) {
    Worker& worker = workers[i];
    worker.Card = i + 1;
    worker.Name = options.Devices.empty() ? options.Emulation.Drives[i] : options.Devices[i];
    if (!StartWorker(worker, WorkerArguments(options, worker.Card),
                     OtherCardsFiles(cardFiles, worker.Card))) {
      WriteErrorLine("cannot start the test of card " + std::to_string(worker.Card) + ": " +
                     std::strerror(errno));
    }
  }
  bool forwarded = false;
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::pair<size_t, bool>> owners;  // worker, progress pipe
    for (size_t i = 0; i < cards; ++i) {
      if (workers[i].Output >= 0) {
        polls.push_back({workers[i].Output, POLLIN, 0});
        owners.emplace_back(i, false);
      }
      if (workers[i].Progress >= 0) {
        polls.push_back({workers[i].Progress, POLLIN, 0});
        owners.emplace_back(i, true);
      }
    }
    if (polls.empty()) break;
    // SIGINT, SIGTERM or SIGHUP (held by the caller) goes on to every
    // worker once; each writes the files of what it tested and ends.
    if (const int signal = PendingEndSignal(); signal != 0 && !forwarded) {
      for (const Worker& worker : workers) {
        if (worker.Pid > 0) kill(worker.Pid, signal);
      }
      forwarded = true;
    }
    if (poll(polls.data(), polls.size(), 200) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool progressed = false;
    for (size_t p = 0; p < polls.size(); ++p) {
      if (polls[p].revents == 0) continue;
      Worker& worker = workers[owners[p].first];
      const bool isProgress = owners[p].second;
      int& fd = isProgress ? worker.Progress : worker.Output;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        close(fd);
        fd = -1;
        continue;
      }
      std::string& part = isProgress ? worker.ProgressPart : worker.OutputPart;
      part.append(buffer, static_cast<size_t>(got));
      for (const std::string& line : TakeLines(part)) {
        if (isProgress) {
          TakeProgress(worker, line);
          progressed = true;
        } else {
          ClearProgress(screen);
          std::printf("[%zu] %s\n", worker.Card, ForOutput(line).c_str());
          std::fflush(stdout);
        }
      }
    }
    if (progressed) ShowProgress(screen, workers, false);
  }
  ClearProgress(screen);
  int worst = kExitSurfaceClean;
  for (Worker& worker : workers) {
    if (!worker.OutputPart.empty())
      std::printf("[%zu] %s\n", worker.Card, ForOutput(worker.OutputPart).c_str());
    if (worker.Pid > 0) {
      int status = 0;
      while (waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
      }
      worker.ExitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? kExitSignalBase + WTERMSIG(status)
                                              : kExitSurfaceNotRun;
    }
    if (SurfaceExitRank(worker.ExitCode) > SurfaceExitRank(worst))
      worst = SurfaceExitRank(worker.ExitCode) == 3 ? kExitSurfaceNotRun : worker.ExitCode;
  }
  PrintSummary(workers);
  if (std::fflush(stdout) != 0) {
    WriteErrorLine(std::string("cannot write the output: ") + std::strerror(errno));
    return kExitOutputFailed;
  }
  return worst;
}
