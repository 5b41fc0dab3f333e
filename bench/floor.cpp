// How close the default access (Socket Services on the emulated card) comes
// to its floor: the built vata binary, as a user runs it, against a minimal
// loop in a process of its own that makes only the calls the tool must make,
// against a minimal driver of its own (not vata's emulator), on the same
// image in the page cache, with the same work: one Socket Services call per
// register byte, status read and data word, in the order the drive
// operations prescribe, the progress line, the data file.
//
//   build/bench/bench_floor [--rounds=N] [--size=64M] [--jobs=read,write,surface]
//                           [--dir=/dev/shm] [--vata=PROGRAM]
//
// The minimal driver answers the two port calls only, for one drive on one
// socket: a task file that is never busy, READ SECTORS, WRITE SECTORS and
// READ VERIFY on the image (read ahead in 32 KB pieces, as badblocks reads,
// a command's written sectors stored with one write), and nothing else.
//
// Jobs, each for the whole drive:
//   read     "loop N" and "read 0 0 1 64 FILE": per 64 sectors the clear of
//            the 32 KB buffer, register 6, one status read, registers 2-5,
//            one status read, the command; per sector two status reads and
//            256 data words; the progress line and the block appended to
//            the file.
//   write    "write 0 0 1 64 FILE" into a fresh sparse image: the block read
//            from the file, the progress line, registers 6, 2-5 and the
//            command; per sector two status reads, 256 data words and one
//            status read.
//   surface  the menu's surface test (key 3, answer n), output to /dev/null,
//            less the two 1000 ms waits it prescribes: per sector the clear
//            of the sector the verification may leave behind, registers 6,
//            2-5, the command, one status read and the progress line.
// Every round runs vata and the floor one after the other, which goes first
// alternating by round; the table shows medians, their ratio, vata's peak
// resident memory and the commands each side wrote (vata's from --count-file
// is not available to a menu run, so the floor's count is the one the job
// prescribes: the menu walk and the floor must agree on it).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/socket_services_driver.h"
#include "bench_support.h"

namespace {

using namespace bench;

constexpr double kSurfaceWaits = 2.0;
constexpr int kBlockSectors = 64;
constexpr uint16_t kBase = 0x1F0;

// The minimal driver: one drive's task file, three commands, the image.
class MinimalDriver final : public SocketServicesDriver {
 public:
  MinimalDriver(int fd, unsigned heads, unsigned sectors)
      : fd_(fd), heads_(heads), sectors_(sectors) {}
  ~MinimalDriver() override { Store(); }
  uint64_t Commands() const { return commands_; }

  void Interrupt(SsRegisterBlock& r) override {
    if (r.AH == 0x91) {
      const unsigned reg = static_cast<unsigned>(r.SI - kBase);
      if (r.BH == 2) {
        uint16_t word = 0;
        if (left_ > 0) {
          std::memcpy(&word, window_ + (lba_ - windowFirst_) * 512 + at_, 2);
          Step();
        }
        r.CX = word;
      } else {
        r.CX = static_cast<uint16_t>((r.CX & 0xFF00) | (reg == 7 ? Status() : tf_[reg & 7]));
      }
    } else if (r.AH == 0x92) {
      const unsigned reg = static_cast<unsigned>(r.DI - kBase);
      if (r.BH == 2) {
        if (left_ > 0) {
          std::memcpy(gather_ + gathered_ * 512 + at_, &r.CX, 2);
          if ((at_ += 2) == 512) {
            at_ = 0;
            ++gathered_;
            if (--left_ == 0) Store();
          }
        }
      } else if (reg == 7) {
        Run(static_cast<uint8_t>(r.CX));
      } else {
        tf_[reg & 7] = static_cast<uint8_t>(r.CX);
      }
    }
  }

 private:
  static constexpr unsigned kWindow = 64;
  uint8_t Status() const { return left_ > 0 ? 0x58 : 0x50; }
  uint64_t Lba() const {
    const unsigned cylinder = tf_[4] | tf_[5] << 8;
    return (static_cast<uint64_t>(cylinder) * heads_ + (tf_[6] & 0x0F)) * sectors_ + tf_[3] - 1;
  }
  // The sector at lba in the window, read ahead when it is not.
  void Fetch(uint64_t lba) {
    if (lba >= windowFirst_ && lba < windowFirst_ + windowCount_) return;
    const ssize_t got = ::pread(fd_, window_, sizeof window_, static_cast<off_t>(lba * 512));
    windowFirst_ = lba;
    windowCount_ = got > 0 ? static_cast<uint64_t>(got) / 512 : 0;
  }
  void Step() {
    if ((at_ += 2) < 512) return;
    at_ = 0;
    if (--left_ > 0) Fetch(++lba_);
  }
  void Store() {
    if (gathered_ > 0 &&
        ::pwrite(fd_, gather_, gathered_ * 512, static_cast<off_t>(gatherFirst_ * 512)) < 0) {
      std::perror("floor: image");
    }
    gathered_ = 0;
  }
  void Run(uint8_t command) {
    ++commands_;
    const unsigned count = tf_[2] == 0 ? 256 : tf_[2];
    lba_ = Lba();
    at_ = 0;
    left_ = 0;
    if (command == 0x40) {
      for (unsigned i = 0; i < count; ++i) Fetch(lba_ + i);
    } else if (command == 0x20) {
      left_ = count;
      Fetch(lba_);
    } else if (command == 0x30) {
      windowCount_ = 0;  // what the window held is written over
      left_ = count > kWindow ? kWindow : count;
      gatherFirst_ = lba_;
    }
  }

  int fd_;
  unsigned heads_, sectors_;
  uint8_t tf_[8] = {};
  uint64_t commands_ = 0;
  uint64_t lba_ = 0, windowFirst_ = 0, windowCount_ = 0, gatherFirst_ = 0;
  unsigned left_ = 0, at_ = 0, gathered_ = 0;
  alignas(64) uint8_t window_[kWindow * 512];
  alignas(64) uint8_t gather_[kWindow * 512];
};

// The floor: the calls of the drive operations and nothing around them.
class FloorLoop {
 public:
  explicit FloorLoop(SocketServicesDriver& driver) : driver_(driver) {}

  void Out(uint16_t reg, uint8_t value) {
    block_.AH = 0x92;
    block_.AL = 0;
    block_.BL = 1;
    block_.BH = 0;
    block_.DX = 0;
    block_.DI = static_cast<uint16_t>(kBase + reg);
    block_.CX = static_cast<uint16_t>((block_.CX & 0xFF00) | value);
    driver_.Interrupt(block_);
  }
  uint8_t In(uint16_t reg) {
    block_.AH = 0x91;
    block_.AL = 0;
    block_.BL = 1;
    block_.BH = 0;
    block_.DX = 0;
    block_.SI = static_cast<uint16_t>(kBase + reg);
    driver_.Interrupt(block_);
    return static_cast<uint8_t>(block_.CX);
  }
  void InWords(uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      block_.AH = 0x91;
      block_.AL = 0;
      block_.BL = 1;
      block_.BH = 2;
      block_.DX = 0;
      block_.SI = kBase;
      driver_.Interrupt(block_);
      std::memcpy(bytes + 2 * i, &block_.CX, 2);
    }
  }
  void OutWords(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
      block_.AH = 0x92;
      block_.AL = 0;
      block_.BL = 1;
      block_.BH = 2;
      block_.DX = 0;
      block_.DI = kBase;
      std::memcpy(&block_.CX, bytes + 2 * i, 2);
      driver_.Interrupt(block_);
    }
  }
  void Address(uint8_t count) {
    Out(2, count);
    Out(3, sector_);
    Out(4, static_cast<uint8_t>(cylinder_));
    Out(5, static_cast<uint8_t>(cylinder_ >> 8));
  }
  void Advance() {
    if (++sector_ <= sectors_) return;
    sector_ = 1;
    if (++head_ < heads_) return;
    head_ = 0;
    ++cylinder_;
  }
  static char* Number(char* at, unsigned value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) *at++ = digits[--n];
    return at;
  }
  void Progress(const char* text) {
    char line[96];
    const size_t length = std::strlen(text);
    std::memcpy(line, text, length);
    char* end = Number(line + length, cylinder_);
    *end++ = ' ';
    end = Number(end, head_);
    *end++ = ' ';
    end = Number(end, sector_);
    *end++ = '\r';
    std::fwrite(line, 1, static_cast<size_t>(end - line), stdout);
  }

  void SetGeometry(unsigned heads, unsigned sectors) {
    heads_ = heads;
    sectors_ = sectors;
  }
  uint8_t DriveHead() const { return static_cast<uint8_t>(0xA0 + (head_ & 0x0F)); }

  unsigned cylinder_ = 0, head_ = 0, sector_ = 1;

 private:
  SocketServicesDriver& driver_;
  SsRegisterBlock block_{};
  unsigned heads_ = 1, sectors_ = 1;
};

int RunFloor(const std::string& job, const std::string& image, const std::string& geometry,
             const std::string& file, long long sectors) {
  unsigned cylinders = 0, heads = 0, perTrack = 0;
  if (std::sscanf(geometry.c_str(), "%u/%u/%u", &cylinders, &heads, &perTrack) != 3) return 1;
  const int imageFd = ::open(image.c_str(), job == "write" ? O_RDWR : O_RDONLY);
  if (imageFd < 0) {
    std::perror("floor: image");
    return 1;
  }
  MinimalDriver driver(imageFd, heads, perTrack);
  FloorLoop loop(driver);
  loop.SetGeometry(heads, perTrack);
  static uint8_t area[kBlockSectors * 512];
  static char out[1 << 16];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);
  if (job == "read" || job == "write") {
    const bool read = job == "read";
    const int fd = read ? ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    for (long long done = 0; done < sectors; done += kBlockSectors) {
      if (read) {
        loop.Progress("Reading ");
        std::memset(area, 0, sizeof area);
        loop.Out(6, loop.DriveHead());
        loop.In(7);
        loop.Address(kBlockSectors);
        loop.In(7);
        loop.Out(7, 0x20);
        for (int s = 0; s < kBlockSectors; ++s) {
          loop.In(7);
          loop.In(7);
          loop.InWords(area + 512 * s, 256);
          loop.Advance();
        }
        if (::write(fd, area, sizeof area) != static_cast<ssize_t>(sizeof area)) return 1;
      } else {
        if (::read(fd, area, sizeof area) != static_cast<ssize_t>(sizeof area)) return 1;
        loop.Progress("Writing ");
        loop.Out(6, loop.DriveHead());
        loop.Address(kBlockSectors);
        loop.Out(7, 0x30);
        for (int s = 0; s < kBlockSectors; ++s) {
          loop.In(7);
          loop.In(7);
          loop.OutWords(area + 512 * s, 256);
          loop.In(7);
          loop.Advance();
        }
      }
    }
    if (::close(fd) != 0) return 1;
  } else {
    for (long long done = 0; done < sectors; ++done) {
      loop.Progress(" Verifying Cylinder ");
      std::memset(area, 0, 512);
      loop.Out(6, loop.DriveHead());
      loop.Address(1);
      loop.Out(7, 0x40);
      loop.In(7);
      loop.Advance();
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "commands %llu\n", static_cast<unsigned long long>(driver.Commands()));
  return 0;
}

struct Result {
  std::string name;
  double vata = -1, floor = -1;
  double vataPeak = 0;
  long long floorCommands = -1;
  bool checked = true;
};

// The floor's command count, the last line "commands N" it wrote.
long long CommandsIn(const std::string& path) {
  std::ifstream in(path);
  long long commands = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("commands ", 0) == 0) commands = std::atoll(line.c_str() + 9);
  }
  return commands;
}

struct Options {
  int rounds = 5;
  long long size = 64 * kMiB;
  std::vector<std::string> jobs = {"read", "write", "surface"};
  std::string dir = "/dev/shm";
  std::string vata = VATA_BINARY;
};

Result Measure(const std::string& name, int rounds, const std::function<void()>& prepare,
               const Spawn& vata, const Spawn& floor, double subtract,
               const std::function<bool()>& check) {
  Result result{name};
  std::vector<double> vataTimes, floorTimes, vataPeaks;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool vataTurn = (side == 0) == (round % 2 == 0);
      if (prepare) prepare();
      const Run run = Execute(vataTurn ? vata : floor);
      if (run.seconds < 0) return result;
      if (vataTurn) {
        vataTimes.push_back(run.seconds - subtract);
        vataPeaks.push_back(run.peakMiB);
      } else {
        floorTimes.push_back(run.seconds);
        result.floorCommands = CommandsIn(floor.errors);
      }
      if (round < 2 && check && !check()) result.checked = false;
    }
  }
  result.vata = Median(vataTimes);
  result.floor = Median(floorTimes);
  result.vataPeak = *std::max_element(vataPeaks.begin(), vataPeaks.end());
  return result;
}

int Main(const Options& o, const std::string& self) {
  std::string pattern = o.dir + "/vata-floor-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder in %s\n", o.dir.c_str());
    return 1;
  }
  const std::string folder = pattern;
  peakFile = folder + "/peak.txt";
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  const std::string image = folder + "/drive.img", copy = folder + "/copy.bin",
                    target = folder + "/target.img";
  const std::string geometry = GeometryText(o.size);
  const std::string errors = folder + "/floor-errors.txt";
  auto floorRun = [&errors](std::vector<std::string> argv) {
    Spawn spawn{std::move(argv)};
    spawn.errors = errors;
    return spawn;
  };
  const long long sectors = o.size / 512;
  if (!MakeImage(image, o.size)) {
    std::fprintf(stderr, "cannot make the image %s\n", image.c_str());
    return 1;
  }
  WarmCache(image);
  auto has = [&o](const char* job) {
    return std::find(o.jobs.begin(), o.jobs.end(), job) != o.jobs.end();
  };
  const std::string sectorsText = std::to_string(sectors);
  const std::string repetitions = std::to_string(sectors / kBlockSectors);
  std::vector<Result> table;
  if (has("read")) {
    const std::string input = WriteText(
        folder + "/read.in", "id\nloop " + repetitions + "\nread 0 0 1 64 " + copy + "\nq\n");
    table.push_back(Measure(
        "drive to data file", o.rounds, [copy] { std::filesystem::remove(copy); },
        {{o.vata, "-c", "--drive", "socket1=" + image + ",geometry=" + geometry}, input},
        floorRun({self, "--floor=read", image, geometry, copy, sectorsText}), 0,
        [image, copy] { return SameFiles(image, copy); }));
  }
  if (has("write")) {
    const std::string input = WriteText(
        folder + "/write.in", "id\nloop " + repetitions + "\nwrite 0 0 1 64 " + image + "\nq\n");
    table.push_back(Measure(
        "data file to drive", o.rounds, [target, &o] { MakeSparse(target, o.size); },
        {{o.vata, "-c", "--drive", "socket1=" + target + ",geometry=" + geometry}, input},
        floorRun({self, "--floor=write", target, geometry, image, sectorsText}), 0,
        [image, target] { return SameFiles(image, target); }));
  }
  if (has("surface")) {
    const std::string input = WriteText(folder + "/surface.in", "3nx\033");
    table.push_back(
        Measure("menu surface test", o.rounds, nullptr,
                {{o.vata, "--drive", "socket1=" + image + ",geometry=" + geometry}, input},
                floorRun({self, "--floor=surface", image, geometry, "-", sectorsText}),
                kSurfaceWaits, nullptr));
  }
  std::filesystem::remove_all(folder);
  std::printf("\n%s drive %s, default access (Socket Services), medians of %d rounds\n\n",
              SizeText(o.size).c_str(), geometry.c_str(), o.rounds);
  std::printf("| Job | vata | floor | ratio | aim | vata peak | floor commands |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Result& r : table) {
    const bool surface = r.name == "menu surface test";
    const double aim = surface ? 1.5 : 1.2;
    std::printf("| %s | %.3f s | %.3f s | %.2fx | <= %.1fx (%s) | %.1f MiB | %lld |%s\n",
                r.name.c_str(), r.vata, r.floor, r.vata / r.floor, aim,
                r.vata / r.floor <= aim ? "met" : "not met", r.vataPeak, r.floorCommands,
                r.checked ? "" : " RESULT WRONG");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]).rfind("--floor=", 0) == 0) {
    return RunFloor(std::string(argv[1]).substr(8), argv[2], argv[3], argv[4], std::atoll(argv[5]));
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq),
                      value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    bool ok = true;
    if (name == "--rounds") {
      o.rounds = std::atoi(value.c_str());
      ok = o.rounds > 0;
    } else if (name == "--size") {
      const auto size = ParseSize(value);
      ok = size.has_value() && *size % (kMiB) == 0;
      if (ok) o.size = *size;
    } else if (name == "--jobs") {
      o.jobs = Split(value);
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--vata") {
      o.vata = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bench_floor: bad option %s\n", arg.c_str());
      return 2;
    }
  }
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  return Main(o, self);
}
