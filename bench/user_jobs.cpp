// The jobs a user runs, timed as a user would time them: the built vata
// binary with its default access and with --access=ports, against the
// program a user would otherwise reach for, in one run. Every round runs
// each job's vata and peer one after the other (which goes first alternates
// by round); the table shows medians over the rounds. Peak memory is each
// process's own maximum resident set, from /usr/bin/time.
//
//   build/bench/bench_user_jobs [--rounds=N] [--growth-rounds=N]
//                               [--sizes=64M,256M,1G,4G] [--main=1G]
//                               [--jobs=read,write,surface,script,cards] [--dir=/dev/shm]
//                               [--vata=PROGRAM] [--sparse] [--cards-size=256M]
//
// The cards job sets the command-line surface test of four emulated cards at
// once (one worker each) against the same test of one of them, read mode,
// over Socket Services and over ports, on images of --cards-size: the ratio
// is what the three cards more cost.
//
// --sparse makes the images sparse (all zeros), so that a card of many GiB
// costs no space; sizes above 16,514,064 sectors then add a surface test of
// the card as its size makes it, without geometry= (16383/16/63, the rest by
// LBA), beside the one at geometry C/16/64.
// Images live in --dir (tmpfs by default), and are read once before the
// rounds, so both sides find them in the page cache.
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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace bench;

// The two settle waits the surface test prescribes (after the reset and
// after the drive parameters), 1000 ms each.
constexpr double kSurfaceWaits = 2.0;
// The loop script ends only when its counter equals this number, and the script's add works on
// 16-bit values, so it must stay below 65,536.
constexpr int kScriptPasses = 30000;
// In bytes this is 8,455,200,768, about 7.9 GiB, so none of the default sizes goes past it. It is
// compared with size / 512, not with a size in bytes.
constexpr long long kLargestChsSectors = 16383LL * 16 * 63;

// Sizes are in bytes. main changes these defaults from the command line and refuses round counts
// below 1, which Measure relies on when it takes medians and maxima.
struct Options {
  int rounds = 5;
  int growthRounds = 3;
  std::vector<long long> sizes = {64 * kMiB, 256 * kMiB, 1024 * kMiB, 4096 * kMiB};
  long long mainSize = 1024 * kMiB;
  std::vector<std::string> jobs = {"read", "write", "verify", "surface", "script", "cards"};
  long long cardsSize = 256 * kMiB;
  std::string dir = "/dev/shm";
  bool sparse = false;
  // Matches the whole name. A name in --jobs that no caller asks for here selects nothing and
  // raises no error.
  bool Has(const char* job) const { return std::find(jobs.begin(), jobs.end(), job) != jobs.end(); }
};

// One job: a vata run and its peer, each prepared before it is timed.
struct Job {
  std::string name;
  std::string peerName;
  std::string aim;
  std::function<void()> prepare;  // before each of the two runs
  // The jobs below fill a Spawn in this order: the arguments, the file for standard input, the
  // file for standard output and the exit code that counts as success. Trailing parts may be left
  // out.
  Spawn vata;
  Spawn peer;
  double subtract = 0;          // seconds taken off vata's time (prescribed waits)
  std::function<bool()> check;  // after vata's first run
  double vataPasses = 0;        // per-pass time: divide by this after subtracting
};

// Both times stay at -1 until every round has succeeded. A size of 0 marks a script result, whose
// times are per pass rather than per run.
struct Result {
  std::string name, peerName, aim;
  long long size = 0;
  double vata = -1, peer = -1, vataPeak = 0, peerPeak = 0;
  bool checked = true;
};

// Runs both sides in each round and reduces the samples to medians and highest peaks. The first
// run that fails ends the job: the samples so far are dropped and both times stay at -1. Needs at
// least one round, or the maxima below would read from empty vectors.
Result Measure(Job& job, int rounds, long long size) {
  std::vector<double> vata, peer, vataPeak, peerPeak;
  Result result{job.name, job.peerName, job.aim, size};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      // In round 0 vata goes first, in round 1 the peer, and so on, so neither side always profits
      // from what the other left in the caches.
      const bool vataTurn = (side == 0) == (round % 2 == 0);
      // Runs before Execute starts the program, so its cost is not part of the measured time.
      if (job.prepare) job.prepare();
      const Run run = Execute(vataTurn ? job.vata : job.peer);
      if (run.seconds < 0) return result;
      if (vataTurn) {
        vata.push_back(run.seconds - job.subtract);
        vataPeak.push_back(run.peakMiB);
        // The check runs in rounds 0 and 1, straight after vata and before the peer can replace
        // the output. In round 1 the peer has gone first, so prepare must have cleared its output
        // for the check to judge vata's own.
        if (round < 2 && job.check && !job.check()) result.checked = false;
      } else {
        peer.push_back(run.seconds);
        peerPeak.push_back(run.peakMiB);
      }
    }
  }
  result.vata = Median(vata);
  result.peer = Median(peer);
  result.vataPeak = *std::max_element(vataPeak.begin(), vataPeak.end());
  result.peerPeak = *std::max_element(peerPeak.begin(), peerPeak.end());
  return result;
}

// Owns one whole benchmark run. Main makes a working folder, collects Results from RunSize,
// RunScript and RunCards, deletes the folder and prints the tables from the Results alone. The Run
// methods put their files in folder_, so they work only once Main has set it.
class Bench {
 public:
  Bench(Options options, std::string vata) : o_(std::move(options)), vata_(std::move(vata)) {}

  // Returns 1 when the working folder cannot be made. Jobs that fail do not change the exit code;
  // they show in the tables or as messages on standard error.
  int Main() {
    std::string pattern = o_.dir + "/vata-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a folder in %s\n", o_.dir.c_str());
      return 1;
    }
    folder_ = pattern;
    // The path lies inside the new folder, so it can be set only here, and it has to be set before
    // the first job runs.
    peakFile = folder_ + "/peak.txt";
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    std::vector<long long> sizes = o_.sizes;
    // The main table is filled only from the main size, so that size is added when --sizes leaves
    // it out. With --sizes=64M and --main=1G both are run.
    if (std::find(sizes.begin(), sizes.end(), o_.mainSize) == sizes.end())
      sizes.push_back(o_.mainSize);
    // Ascending order makes each job's rows in the growth table run from the smallest drive to the
    // largest.
    std::sort(sizes.begin(), sizes.end());
    std::vector<Result> table, growth;
    for (long long size : sizes) {
      const int rounds = size == o_.mainSize ? o_.rounds : o_.growthRounds;
      std::fprintf(stderr, "%s drive, %d rounds...\n", SizeText(size).c_str(), rounds);
      for (Result& r : RunSize(size, rounds)) {
        // The main size goes into both tables; the other sizes appear only in the growth table.
        if (size == o_.mainSize) table.push_back(r);
        growth.push_back(r);
      }
    }
    if (o_.Has("script")) {
      std::fprintf(stderr, "script loop, %d rounds...\n", o_.rounds);
      for (Result& r : RunScript(o_.rounds)) table.push_back(r);
    }
    if (o_.Has("cards")) {
      std::fprintf(stderr, "four cards against one, %s each, %d rounds...\n",
                   SizeText(o_.cardsSize).c_str(), o_.rounds);
      for (Result& r : RunCards(o_.rounds)) table.push_back(r);
    }
    std::filesystem::remove_all(folder_);
    PrintTable(table);
    PrintGrowth(growth);
    return 0;
  }

 private:
  // Measures each chosen job at one size, first over Socket Services, then over ports. The jobs
  // share one image, which they only read; the write job's drive is a separate target file. An
  // image that cannot be made gives an empty list, and Main goes on with the next size.
  std::vector<Result> RunSize(long long size, int rounds) {
    std::vector<Result> results;
    const std::string image = folder_ + "/drive.img", copy = folder_ + "/copy.bin",
                      target = folder_ + "/target.img", log = folder_ + "/surface.log";
    const std::string geometry = GeometryText(size);
    if (o_.sparse ? !MakeSparse(image, size) : !MakeImage(image, size)) {
      std::fprintf(stderr, "cannot make the image %s\n", image.c_str());
      return results;
    }
    WarmCache(image);
    // Each transfer moves 64 sectors of 512 bytes, 32 KiB, the same block as dd's bs=32k. A 1 GiB
    // drive takes 32,768 repetitions.
    const long long repetitions = size / (64 * 512);
    for (const char* access : {"socket", "ports"}) {
      const std::string accessOption = std::string("--access=") + access;
      const std::string label = std::string(" (") + access + ")";
      // The access decides where the drive is placed: master= for ports, socket1= for Socket
      // Services.
      const bool ports = std::string(access) == "ports";
      if (o_.Has("read")) {
        Job job;
        job.name = "drive to data file" + label;
        job.peerName = "dd bs=32k";
        job.aim = ports ? "<= 1.25x" : "<= 3x";
        const std::string input =
            WriteText(folder_ + "/read.in", "id\nloop " + std::to_string(repetitions) +
                                                "\nread 0 0 1 64 " + copy + "\nq\n");
        job.vata = {{vata_, "-c", accessOption, "--drive",
                     (ports ? "master=" : "socket1=") + image + ",geometry=" + geometry},
                    input};
        job.peer = {{"dd", "if=" + image, "of=" + copy, "bs=32k", "status=none"}};
        // Both sides then create the file anew instead of one of them overwriting the other's. The
        // lambdas capture by value because Measure calls them through the job, not from this
        // scope.
        job.prepare = [copy] { std::filesystem::remove(copy); };
        job.check = [image, copy] { return SameFiles(image, copy); };
        results.push_back(Measure(job, rounds, size));
        // With --dir on tmpfs each leftover file takes memory, so the copy goes before the next
        // job starts.
        std::filesystem::remove(copy);
      }
      if (o_.Has("write")) {
        Job job;
        job.name = "data file to drive" + label;
        job.peerName = "dd bs=32k conv=notrunc";
        job.aim = ports ? "<= 2x" : "<= 4x";
        const std::string input =
            WriteText(folder_ + "/write.in", "id\nloop " + std::to_string(repetitions) +
                                                 "\nwrite 0 0 1 64 " + image + "\nq\n");
        // The roles are turned round from the read job: the image is now the data file, and the
        // drive is backed by target.
        job.vata = {{vata_, "-c", accessOption, "--drive",
                     (ports ? "master=" : "socket1=") + target + ",geometry=" + geometry},
                    input};
        job.peer = {{"dd", "if=" + image, "of=" + target, "bs=32k", "conv=notrunc", "status=none"}};
        // Each run starts from a target made afresh at full size. conv=notrunc lets dd write into
        // that file in place, as vata does with its drive image, rather than truncate it first.
        job.prepare = [target, size] { MakeSparse(target, size); };
        job.check = [image, target] { return SameFiles(image, target); };
        results.push_back(Measure(job, rounds, size));
        std::filesystem::remove(target);
      }
      if (o_.Has("verify")) {
        // The command-line test walks in batches of 256 sectors: the peer
        // gets the same batch.
        Job job;
        // This job writes no data, so it has neither prepare nor check, and Measure skips both
        // when they are empty.
        job.name = "--surface-test=verify" + label;
        job.peerName = "badblocks -b 512 -c 256";
        job.aim = "<= 1.2x";
        job.vata = {{vata_, "-q", accessOption, "--drive",
                     (ports ? "master=" : "socket1=") + image + ",geometry=" + geometry,
                     "--surface-test=verify"}};
        job.peer = {{"badblocks", "-b", "512", "-c", "256", image}};
        results.push_back(Measure(job, rounds, size));
      }
      if (o_.Has("surface")) {
        // The same test is run with its output thrown away and with it written to a file, so the
        // two rows show what writing the output costs.
        for (const bool toFile : {false, true}) {
          Job job;
          job.name =
              std::string("surface test") + (toFile ? ", to file" : ", to /dev/null") + label;
          job.peerName = "badblocks -B -b 512 -c 64";
          job.aim = ports ? ">= 1x speed" : ">= 0.5x speed";
          // The keys for the menu, read from standard input: 3, n, x and Escape, with no line end
          // between them.
          const std::string input = WriteText(folder_ + "/surface.in", "3nx\033");
          const std::string output = toFile ? log : "/dev/null";
          job.vata = {{vata_, accessOption, "--drive",
                       (ports ? "master=" : "socket1=") + image + ",geometry=" + geometry},
                      input,
                      output};
          // -B makes badblocks use buffered reads. Direct reads would pass by the page cache that
          // WarmCache filled, and the two sides would no longer read from the same place.
          job.peer = {{"badblocks", "-B", "-b", "512", "-c", "64", image}, "/dev/null", output};
          // Taken off vata's time only: a run of 5.0 s counts as 3.0 s. The peer has no such
          // waits.
          job.subtract = kSurfaceWaits;
          const long long sectors = size / 512;
          // Only the run to a file leaves a log to look at. There the report must show size / 512
          // sectors tested, 2097152 for 1 GiB, and no defective ones; system returns 0 only when
          // both greps find their text.
          job.check = [log, toFile, sectors] {
            if (!toFile) return true;
            const std::string grep =
                "grep -qF ' Total Sectors tested    : " + std::to_string(sectors) + "' " + log +
                " && grep -qF ' Total Defective Sectors : 0' " + log;
            return std::system(grep.c_str()) == 0;
          };
          results.push_back(Measure(job, rounds, size));
          std::filesystem::remove(log);
          // The card as its size makes it: 16383/16/63 and by LBA beyond.
          if (o_.sparse && size / 512 > kLargestChsSectors && toFile) {
            job.name = "surface test by LBA past 16383/16/63, to file" + label;
            // Replaces the --drive value, which must therefore stay the last argument in the list
            // above. The check is kept, since the sector count does not change: an 8 GiB card has
            // 16,777,216 sectors, so the last 263,152 lie past the CHS limit.
            job.vata.argv.back() = (ports ? "master=" : "socket1=") + image;
            results.push_back(Measure(job, rounds, size));
            std::filesystem::remove(log);
          }
        }
      }
    }
    // Frees the space before the next, larger image is made.
    std::filesystem::remove(image);
    return results;
  }

  // The command-line surface test of four cards side by side against the
  // same test of the first card alone; the summary must list every card
  // with all its sectors tested.
  std::vector<Result> RunCards(int rounds) {
    std::vector<Result> results;
    const long long size = o_.cardsSize;
    const std::string geometry = GeometryText(size);
    std::vector<std::string> images;
    for (int card = 1; card <= 4; ++card) {
      images.push_back(folder_ + "/card" + std::to_string(card) + ".img");
      // On failure the images already made are left for Main, which removes the whole folder at
      // the end.
      if (!MakeImage(images.back(), size)) {
        std::fprintf(stderr, "cannot make the image %s\n", images.back().c_str());
        return results;
      }
      WarmCache(images.back());
    }
    const std::string log = folder_ + "/cards.log";
    const long long sectors = size / 512;
    for (const char* access : {"socket", "ports"}) {
      const bool ports = std::string(access) == "ports";
      std::vector<std::string> four = {vata_, "--surface-test=read", "-q",
                                       std::string("--access=") + access};
      // Copied before any drive is added, so the two command lines differ only in their drives.
      std::vector<std::string> one = four;
      // The third and fourth cards sit in the second adapter's sockets. The single card gets the
      // same two adapters, so the ratio does not include the cost of setting up another adapter.
      if (!ports) {
        four.push_back("--adapters=2");
        one.push_back("--adapters=2");
      }
      const char* const places[] = {
          "socket1=", "socket2=", "adapter1-socket1=", "adapter1-socket2="};
      const char* const portPlaces[] = {
          "master=", "slave=", "secondary-master=", "secondary-slave="};
      for (int card = 0; card < 4; ++card) {
        four.push_back("--drive");
        four.push_back(std::string(ports ? portPlaces[card] : places[card]) + images[card] +
                       ",geometry=" + geometry);
      }
      one.push_back("--drive");
      one.push_back(std::string(ports ? "master=" : "socket1=") + images[0] +
                    ",geometry=" + geometry);
      Job job;
      job.name = std::string("surface test of four cards at once, read (") + access + ")";
      job.peerName = "the same test of one card";
      job.aim = "<= 1.5x";
      // Clean cards end with exit code 20; one card alone has no summary.
      job.vata = {four, "/dev/null", log, 20};
      job.peer = {one, "/dev/null", "/dev/null", 20};
      // Counts the lines that begin with three numbers where the second is the full sector count
      // and the third is 0. For 256 MiB a line such as "1 524288 0" counts; other text makes
      // sscanf return less than 3 and is passed over. Exactly four such lines are needed.
      job.check = [log, sectors] {
        std::ifstream in(log);
        int cards = 0;
        for (std::string line; std::getline(in, line);) {
          unsigned long long card = 0, tested = 0, defective = 0;
          if (std::sscanf(line.c_str(), "%llu %llu %llu", &card, &tested, &defective) == 3 &&
              tested == static_cast<unsigned long long>(sectors) && defective == 0)
            ++cards;
        }
        return cards == 4;
      };
      results.push_back(Measure(job, rounds, size));
      std::filesystem::remove(log);
    }
    for (const std::string& image : images) std::filesystem::remove(image);
    return results;
  }

  // Time per pass of the same loop: the run's time less that of a run that
  // ends at once, divided by the passes.
  std::vector<Result> RunScript(int rounds) {
    const std::string passes = std::to_string(kScriptPasses);
    const std::string loop =
        WriteText(folder_ + "/loop.scr", "label top\nadd @mulresult 1\nif @mulresult = " + passes +
                                             "\nquit\nendif\ngoto top\n");
    const std::string empty = WriteText(folder_ + "/empty.scr", "quit\n");
    // The [ ] form is plain POSIX and runs in both bash and dash. The [[ ]] form below is a bash
    // extension, so only bash gets it.
    const std::string posix =
        "i=0\nwhile true; do\ni=$((i+1))\nif [ $i = " + passes + " ]; then\nexit 0\nfi\ndone\n";
    const std::string bashTest =
        "i=0\nwhile true; do\ni=$((i+1))\nif [[ $i = " + passes + " ]]; then\nexit 0\nfi\ndone\n";
    const std::string posixFile = WriteText(folder_ + "/loop.sh", posix);
    const std::string bashFile = WriteText(folder_ + "/loop.bash", bashTest);
    const std::string emptyShell = WriteText(folder_ + "/empty.sh", "exit 0\n");
    struct Peer {
      std::string name, shell, file, aim;
    };
    std::vector<Result> results;
    // vata is timed again for each peer, so both sides of a ratio come from the same stretch of
    // time.
    for (const Peer& p : {Peer{"bash [ ]", "bash", posixFile, "<= 0.5x"},
                          Peer{"bash [[ ]]", "bash", bashFile, "<= 0.5x"},
                          Peer{"dash [ ]", "dash", posixFile, "<= 1x"}}) {
      std::vector<double> vata, peer, vataPeak, peerPeak;
      for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
          const bool vataTurn = (side == 0) == (round % 2 == 0);
          if (vataTurn) {
            const Run full = Execute({{vata_, loop}});
            const Run none = Execute({{vata_, empty}});
            // The start-up run directly follows the loop run, so both meet similar conditions. As
            // an example, 0.33 s less 0.03 s is 0.30 s, and over 30,000 passes that is 10
            // microseconds each.
            vata.push_back((full.seconds - none.seconds) / kScriptPasses);
            vataPeak.push_back(full.peakMiB);
          } else {
            const Run full = Execute({{p.shell, p.file}});
            const Run none = Execute({{p.shell, emptyShell}});
            peer.push_back((full.seconds - none.seconds) / kScriptPasses);
            peerPeak.push_back(full.peakMiB);
          }
        }
      }
      // The size of 0 makes Seconds print these times in microseconds.
      Result r{"script loop, time per pass", p.name, p.aim, 0};
      r.vata = Median(vata);
      r.peer = Median(peer);
      r.vataPeak = *std::max_element(vataPeak.begin(), vataPeak.end());
      r.peerPeak = *std::max_element(peerPeak.begin(), peerPeak.end());
      results.push_back(r);
    }
    return results;
  }

  // Per-pass times would round to 0.000 in seconds, so 0.00001 with size 0 becomes "10.00 us",
  // while 1.5 with a real size becomes "1.500 s".
  static std::string Seconds(const Result& r, double value) {
    char text[32];
    if (r.size == 0) {
      std::snprintf(text, sizeof text, "%.2f us", value * 1e6);
    } else {
      std::snprintf(text, sizeof text, "%.3f s", value);
    }
    return text;
  }

  // The ratio is vata's time over the peer's, so below 1 means vata was faster. This holds for the
  // aims given as speed too: ">= 0.5x speed" is met by a ratio of up to 2.00x.
  void PrintTable(const std::vector<Result>& table) const {
    std::printf(
        "\n%s drive %s, medians of %d rounds (surface test: vata's time less the two 1000 ms "
        "waits)\n\n",
        SizeText(o_.mainSize).c_str(), GeometryText(o_.mainSize).c_str(), o_.rounds);
    std::printf("| Job | vata | peer | peer time | ratio | aim | vata peak | peer peak |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Result& r : table) {
      std::printf("| %s | %s | %s | %s | %.2fx | %s | %.1f MiB | %.1f MiB |%s\n", r.name.c_str(),
                  Seconds(r, r.vata).c_str(), r.peerName.c_str(), Seconds(r, r.peer).c_str(),
                  r.vata / r.peer, r.aim.c_str(), r.vataPeak, r.peerPeak,
                  r.checked ? "" : " RESULT WRONG");
    }
  }

  // The results arrive size by size. The names are gathered in order of first appearance and the
  // list is walked once per name, which puts all sizes of a job together.
  void PrintGrowth(const std::vector<Result>& growth) const {
    if (growth.empty()) return;
    std::printf("\nGrowth with the drive's size (medians of %d rounds, %d at %s)\n\n",
                o_.growthRounds, o_.rounds, SizeText(o_.mainSize).c_str());
    std::printf("| Job | size | vata | s per GiB | peer | ratio | vata peak |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::vector<std::string> names;
    for (const Result& r : growth)
      if (std::find(names.begin(), names.end(), r.name) == names.end()) names.push_back(r.name);
    for (const std::string& name : names) {
      for (const Result& r : growth) {
        if (r.name != name) continue;
        // The time per GiB makes sizes comparable: 0.5 s for 256 MiB is 0.5 / 0.25 = 2.000. A job
        // that grows in proportion to the drive keeps this column level.
        std::printf("| %s | %s | %.3f s | %.3f | %.3f s | %.2fx | %.1f MiB |%s\n", r.name.c_str(),
                    SizeText(r.size).c_str(), r.vata, r.vata / (double(r.size) / (1024 * kMiB)),
                    r.peer, r.vata / r.peer, r.vataPeak, r.checked ? "" : " RESULT WRONG");
      }
    }
  }

  Options o_;
  std::string vata_;
  // Empty until Main has made the folder.
  std::string folder_;
};

}  // namespace

// Reads the options in order, a later one overriding an earlier one, and stops with exit code 2 at
// the first bad one, before any file is made.
int main(int argc, char** argv) {
  Options options;
  std::string vata = VATA_BINARY;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splits at the first equals sign, so a value may contain more of them. Without one, name is
    // the whole argument and value is empty.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq),
                      value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    bool ok = true;
    if (name == "--rounds") {
      // atoi gives 0 for text that is not a number, which the test for more than 0 then refuses.
      options.rounds = std::atoi(value.c_str());
      ok = options.rounds > 0;
    } else if (name == "--growth-rounds") {
      options.growthRounds = std::atoi(value.c_str());
      ok = options.growthRounds > 0;
    } else if (name == "--sizes") {
      // The given list replaces the default sizes rather than adding to them, and one part that
      // cannot be read rejects the whole option.
      options.sizes.clear();
      for (const std::string& part : Split(value)) {
        const auto size = ParseSize(part);
        if (!size)
          ok = false;
        else
          options.sizes.push_back(*size);
      }
    } else if (name == "--main") {
      const auto size = ParseSize(value);
      ok = size.has_value();
      if (ok) options.mainSize = *size;
    } else if (name == "--jobs") {
      options.jobs = Split(value);
    } else if (name == "--vata") {
      vata = value;
    } else if (name == "--dir") {
      options.dir = value;
    } else if (name == "--cards-size") {
      const auto size = ParseSize(value);
      ok = size.has_value();
      if (ok) options.cardsSize = *size;
    } else if (name == "--sparse") {
      options.sparse = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bench_user_jobs: bad option %s\n", arg.c_str());
      return 2;
    }
  }
  return Bench(options, vata).Main();
}
