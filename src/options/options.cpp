#include "options/options.h"

#include <getopt.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
enum LongOnly {
  kAccess = 256,
  kNoSocketServices,
  kHelp,
  kVersion,
  kDrive,
  kAdapters,
  kSockets,
  kPorts,
  kLockPattern,
  kReport,
  kBadSectors,
  kMap,
  kIdentify,
  kDevice,
  kListDevices,
  kSurfaceTest,
  kDestroyData,
  kRepair,
  kBatch,
  kBlockSize,
  kOthersMayHold,
};

const option kLongOptions[] = {
    {"command", no_argument, nullptr, 'c'},
    {"access", required_argument, nullptr, kAccess},
    {"no-socket-services", no_argument, nullptr, kNoSocketServices},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"drive", required_argument, nullptr, kDrive},
    {"adapters", required_argument, nullptr, kAdapters},
    {"sockets", required_argument, nullptr, kSockets},
    {"ports", required_argument, nullptr, kPorts},
    {"lock-pattern", required_argument, nullptr, kLockPattern},
    {"report", required_argument, nullptr, kReport},
    {"bad-sectors", required_argument, nullptr, kBadSectors},
    {"map", required_argument, nullptr, kMap},
    {"execute", required_argument, nullptr, 'e'},
    {"identify", no_argument, nullptr, kIdentify},
    {"device", required_argument, nullptr, kDevice},
    {"list-devices", no_argument, nullptr, kListDevices},
    {"surface-test", optional_argument, nullptr, kSurfaceTest},
    {"destroy-data", no_argument, nullptr, kDestroyData},
    {"repair", no_argument, nullptr, kRepair},
    {"batch", required_argument, nullptr, kBatch},
    {"block-size", required_argument, nullptr, kBlockSize},
    {"quiet", no_argument, nullptr, 'q'},
    {"others-may-hold", no_argument, nullptr, kOthersMayHold},
    {nullptr, 0, nullptr, 0},
};

// A byte as decimal, $hex or 0xhex.
bool ParseByte(const std::string& text, uint8_t& value) {
  std::string digits = text;
  int base = 10;
  if (digits.size() > 1 && digits[0] == '$') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  if (digits.empty() || digits.size() > 8) return false;
  char* end = nullptr;
  unsigned long number = std::strtoul(digits.c_str(), &end, base);
  if (*end != '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ' || number > 255) {
    return false;
  }
  value = static_cast<uint8_t>(number);
  return true;
}

bool ParseLockPattern(const std::string& text, uint8_t (&pattern)[5]) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  if (parts.size() != 5) return false;
  for (int i = 0; i < 5; ++i)
    if (!ParseByte(parts[i], pattern[i])) return false;
  return true;
}

bool ParseCount(const std::string& text, int& count) {
  uint8_t value = 0;
  if (text.empty() || text[0] < '0' || text[0] > '9' || !ParseByte(text, value)) return false;
  count = value;
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A decimal number from first to last, digits only.
bool ParseDecimal(const std::string& text, int first, int last, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < first || number > last) return false;
  value = number;
  return true;
}

// The option getopt_long has just returned, as the user typed it: "--acc" of
// "--acc=x" or of "--acc x", "-e" of "-eLINE". Messages name it so, as an
// abbreviation may be all the user knows he wrote.
std::string TypedOption(char** argv) {
  const char* token = argv[optind - 1];
  if (optarg != nullptr && optarg == token && optind >= 2) token = argv[optind - 2];
  std::string typed = token;
  std::less_equal<const char*> notAfter;
  if (optarg != nullptr && notAfter(token, optarg) && notAfter(optarg, token + typed.size())) {
    typed.resize(static_cast<size_t>(optarg - token));
    if (!typed.empty() && typed.back() == '=') typed.pop_back();
  }
  return typed;
}

// A value error of an option: the message with the option's full name
// replaced by the name as typed, or the typed name in front.

// The long options whose names begin with what was typed after "--".
std::vector<const option*> LongOptionsMatching(const std::string& typedName) {
  std::vector<const option*> matches;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string(o->name) == typedName) return {o};
    if (std::string(o->name).rfind(typedName, 0) == 0) matches.push_back(o);
  }
  return matches;
}

// The message for what getopt_long refused with '?'. It gives optopt 0 for an
// unknown or ambiguous long option, the option's code for a long option given
// a value it does not take, and the letter for an unknown short option (whose
// group of letters may not be used up yet, so argv cannot tell which it was).
std::string RefusedOptionMessage(char** argv) {
  std::string token = optind >= 1 ? argv[optind - 1] : "";
  if (token.rfind("--", 0) == 0 && token.size() > 2) {
    std::string typedName = token.substr(2, token.find('=') - 2);
    std::vector<const option*> matches = LongOptionsMatching(typedName);
    if (optopt == 0) {
      if (matches.size() < 2) return "unknown option " + Quoted(token);
      std::string names;
      for (const option* o : matches)
        names += std::string(names.empty() ? "" : ", ") + "--" + o->name;
      return "option " + Quoted(token) + " is ambiguous: " + names;
    }
    if (matches.size() == 1 && matches[0]->val == optopt && matches[0]->has_arg == no_argument) {
      return "option " + Quoted(token) + " takes no value";
    }
  }
  // A code of a long option (which only a long option can be refused for)
  // would not make a letter; any other value is the byte that was typed.
  if (optopt >= 256) return "unknown option " + Quoted(token);
  return "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
}

bool EndsInSvg(const std::string& name) {
  if (name.size() <= 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return end == ".svg" && name[name.size() - 5] != '/';
}

// The surface test writes its three files one after the other; one name
// given twice would keep only the last.
bool SurfaceFilesDiffer(const ToolOptions& options, std::string& error) {
  const std::string* files[] = {&options.ReportFile, &options.BadSectorsFile, &options.MapFile};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (!files[i]->empty() && *files[i] == *files[j]) {
        error = "--report, --bad-sectors and --map need different files, not " + Quoted(*files[i]) +
                " twice";
        return false;
      }
  return true;
}

// The surface test from the command line runs alone and ends; its own
// options need it, and writing needs the user's word that the data may go.
bool SurfaceTestFits(const ToolOptions& options, const std::string& surfaceTyped,
                     const std::string& testOnlyTyped, std::string& error) {
  if (!options.SurfaceTest) {
    if (!testOnlyTyped.empty()) {
      error = testOnlyTyped + " belongs to --surface-test";
      return false;
    }
    if (options.DestroyData) {
      error = "--destroy-data belongs to --surface-test=write";
      return false;
    }
    if (options.Devices.size() > 2) {
      error = "--device may be given twice at most (drive 0 and drive 1), not for " +
              Quoted(options.Devices[2]) + "; --surface-test tests any number";
      return false;
    }
    return true;
  }
  if (options.CommandMode || !options.ExecuteLines.empty() || !options.StartupScript.empty() ||
      options.PrintIdentify || options.ListDevices) {
    error = surfaceTyped +
            " runs the surface test and ends; it takes no -c, -e lines, script, --identify or "
            "--list-devices";
    return false;
  }
  if (options.SurfaceMode == kSurfaceModeWrite && !options.DestroyData) {
    error = surfaceTyped +
            "=write writes over every sector of the card, and its data are lost; give "
            "--destroy-data as well to go on";
    return false;
  }
  if (options.SurfaceMode != kSurfaceModeWrite && options.DestroyData) {
    error = "--destroy-data belongs to --surface-test=write";
    return false;
  }
  return true;
}
}  // namespace

namespace {
DriveValueCheck driveValueCheck = nullptr;
}  // namespace

void SetDriveValueCheck(DriveValueCheck check) { driveValueCheck = check; }

bool ParseOptions(int argc, char** argv, ToolOptions& options, std::string& error) {
  optind = 0;  // a fresh scan, also when called more than once
  opterr = 0;
  std::vector<std::string> positional;
  // As typed, for the messages that name two options.
  std::string driveTyped, portsTyped, executeTyped, identifyTyped;
  std::string surfaceTyped, testOnlyTyped;
  for (;;) {
    int index = -1;  // set only for a long option
    int c = getopt_long(argc, argv, ":chVqe:", kLongOptions, &index);
    if (c == -1) break;
    std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'c':
        options.CommandMode = true;
        break;
      case kAccess:
        options.AccessGiven = true;
        if (value == "socket") {
          options.AccessMode = 1;
        } else if (value == "ports") {
          options.AccessMode = 0;
        } else {
          error = TypedOption(argv) + " must be socket or ports, not " + Quoted(value);
          return false;
        }
        break;
      case kNoSocketServices:
        options.Emulation.SocketServicesInstalled = false;
        break;
      case 'h':
      case kHelp:
        options.ShowHelp = true;
        break;
      case 'V':
      case kVersion:
        options.ShowVersion = true;
        break;
      case kDrive: {
        driveTyped = TypedOption(argv);
        std::string driveError;
        if (driveValueCheck != nullptr && !driveValueCheck(value, driveError)) {
          error = NamedAsTyped(driveError, "--drive", driveTyped);
          return false;
        }
        options.Emulation.Drives.push_back(value);
        options.Emulation.DriveTyped.push_back(driveTyped);
        break;
      }
      case kAdapters:
        if (!ParseCount(value, options.Emulation.Adapters)) {
          error = TypedOption(argv) + " must be a number from 0 to 255, not " + Quoted(value);
          return false;
        }
        break;
      case kSockets:
        if (!ParseCount(value, options.Emulation.SocketsPerAdapter)) {
          error = TypedOption(argv) + " must be a number from 0 to 255, not " + Quoted(value);
          return false;
        }
        break;
      case kPorts:
        portsTyped = TypedOption(argv) + "=" + value;
        if (value == "emulated") {
          options.HostPorts = false;
        } else if (value == "host") {
          options.HostPorts = true;
        } else {
          error = TypedOption(argv) + " must be emulated or host, not " + Quoted(value);
          return false;
        }
        break;
      case kLockPattern:
        if (!ParseLockPattern(value, options.LockPattern)) {
          error = TypedOption(argv) +
                  " needs five bytes separated by commas (such as "
                  "0x55,0xAA,0x5A,0xA5,0), not " +
                  Quoted(value);
          return false;
        }
        options.LockPatternGiven = true;
        break;
      case kReport:
      case kBadSectors:
      case kMap:
        if (value.empty()) {
          error = TypedOption(argv) + " needs a file name";
          return false;
        }
        // The map is SVG: a name that says otherwise would mislead whatever
        // opens it by its name.
        if (c == kMap && !EndsInSvg(value)) {
          error = TypedOption(argv) + " draws an SVG map and needs a name ending in .svg, not " +
                  Quoted(value);
          return false;
        }
        (c == kReport ? options.ReportFile
         : c == kMap  ? options.MapFile
                      : options.BadSectorsFile) = value;
        break;
      case 'e':
        executeTyped = TypedOption(argv);
        options.ExecuteLines.push_back(value);
        break;
      case kIdentify:
        identifyTyped = TypedOption(argv);
        options.PrintIdentify = true;
        break;
      case kDevice:
        if (value.empty()) {
          error = "--device needs the path of a disk, such as /dev/sdb";
          return false;
        }
        options.Devices.push_back(value);
        break;
      case kListDevices:
        options.ListDevices = true;
        break;
      case kSurfaceTest:
        surfaceTyped = TypedOption(argv);
        options.SurfaceTest = true;
        if (optarg == nullptr || value == "verify") {
          options.SurfaceMode = kSurfaceModeVerify;
        } else if (value == "read") {
          options.SurfaceMode = kSurfaceModeRead;
        } else if (value == "write") {
          options.SurfaceMode = kSurfaceModeWrite;
        } else {
          error = surfaceTyped + " takes verify, read or write, not " + Quoted(value);
          return false;
        }
        break;
      case kDestroyData:
        options.DestroyData = true;
        break;
      case kRepair:
        testOnlyTyped = TypedOption(argv);
        options.Repair = true;
        break;
      case kBatch:
        testOnlyTyped = TypedOption(argv);
        if (!ParseDecimal(value, 1, kMaxSurfaceBatchOption, options.Batch)) {
          error = TypedOption(argv) + " must be a number of sectors from 1 to " +
                  std::to_string(kMaxSurfaceBatchOption) + ", not " + Quoted(value);
          return false;
        }
        break;
      case kBlockSize:
        if (!ParseDecimal(value, 512, 4096, options.BlockSize) ||
            (options.BlockSize & (options.BlockSize - 1)) != 0) {
          error = TypedOption(argv) + " must be 512, 1024, 2048 or 4096, not " + Quoted(value);
          return false;
        }
        break;
      case 'q':
        // A letter of a group ("-qV", "-cq") is named as '-q', as the other
        // letters of groups are; argv does not tell its token yet.
        if (index >= 0) {
          testOnlyTyped = TypedOption(argv);
        } else {
          testOnlyTyped = std::string(argv[optind - 1]) == "-q" ? "-q" : "'-q'";
        }
        options.Quiet = true;
        break;
      case kOthersMayHold:
        options.OthersMayHold = true;
        break;
      case ':':
        error = "option " + Quoted(argv[optind - 1]) + " needs a value";
        return false;
      default:
        error = RefusedOptionMessage(argv);
        return false;
    }
  }
  for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
  if (positional.size() > 1) {
    error = "only one start-up script may be given, not " + Quoted(positional[0]) + " and " +
            Quoted(positional[1]);
    return false;
  }
  if (!positional.empty()) options.StartupScript = positional[0];
  if (!SurfaceFilesDiffer(options, error)) return false;
  if (!options.ExecuteLines.empty() && !options.StartupScript.empty()) {
    error = executeTyped +
            " lines and a start-up script cannot be given together; run the script "
            "from a line: -e 'run " +
            options.StartupScript + "'";
    return false;
  }
  if (options.PrintIdentify && (!options.ExecuteLines.empty() || !options.StartupScript.empty())) {
    error = identifyTyped + " prints the IDENTIFY data and ends; it takes no -e lines or script";
    return false;
  }
  if (!SurfaceTestFits(options, surfaceTyped, testOnlyTyped, error)) return false;
  if (!options.Devices.empty() && (options.HostPorts || !options.Emulation.Drives.empty())) {
    error =
        "--device reaches a real drive through the kernel; it cannot be used with --drive or "
        "--ports=host";
    return false;
  }
  if (options.OthersMayHold && options.Devices.empty()) {
    error = "--others-may-hold is about the disks of --device; no --device was given";
    return false;
  }
  if (options.HostPorts && !options.Emulation.Drives.empty()) {
    error = driveTyped + " places emulated drives; it cannot be used with " + portsTyped;
    return false;
  }
  return true;
}

std::string OptionsUsage() {
  return "Usage: vata [OPTION]... [SCRIPT]\n"
         "Tests and services ATA drives, above all flash ATA cards, one ATA command\n"
         "at a time. Runs the menu, or the command interpreter with -c or a SCRIPT.\n"
         "\n"
         "  -c, --command              start the command interpreter, not the menu\n"
         "  -e, --execute=LINE         run LINE as a script line, then end; may be\n"
         "                             given more than once (lines run in order)\n"
         "      --identify             print the drive's IDENTIFY data as 256\n"
         "                             hexadecimal words, the text hdparm reads\n"
         "                             from standard input, and end\n"
         "      --access=socket|ports  reach the drive through Socket Services (the\n"
         "                             default) or directly through the I/O ports\n"
         "      --no-socket-services   start as if no Socket Services driver were\n"
         "                             installed\n"
         "      --drive LOCATION=IMAGE[,KEY=VALUE]...\n"
         "                             an emulated drive at LOCATION (master, slave,\n"
         "                             secondary-master, secondary-slave, socket1,\n"
         "                             socket2, adapter1-socket1, adapter1-socket2);\n"
         "                             --access=ports reaches master, slave,\n"
         "                             secondary-master and secondary-slave,\n"
         "                             --access=socket reaches socket1, socket2,\n"
         "                             adapter1-socket1 and adapter1-socket2;\n"
         "                             KEY is geometry=C/H/S, faults=FILE, model=TEXT,\n"
         "                             serial=TEXT or lock-key=B/B/B/B/B (the key of\n"
         "                             its lock command, five hexadecimal bytes,\n"
         "                             default 55/AA/5A/A5/00); may be given more\n"
         "                             than once\n"
         "      --adapters=N           Socket Services adapters (default 1)\n"
         "      --sockets=N            sockets per adapter (default 2)\n"
         "      --ports=emulated|host  emulated IDE channels (the default) or the\n"
         "                             host's real I/O ports (root only)\n"
         "      --device=PATH          a real drive through the kernel's ATA\n"
         "                             pass-through: a whole disk such as /dev/sdb\n"
         "                             (or /dev/sgN); given twice, the second is\n"
         "                             drive 1; no emulated drive is made\n"
         "      --others-may-hold      open a --device that other processes hold\n"
         "                             open all the same\n"
         "      --list-devices         list the disks the kernel shows and whether\n"
         "                             they pass ATA commands, and end\n"
         "      --surface-test[=MODE]  test every sector of the drive without the\n"
         "                             menu, and end: verify (the default), read\n"
         "                             (the data) or write (patterns written, read\n"
         "                             back and compared: needs --destroy-data);\n"
         "                             every --drive or --device is tested, side by\n"
         "                             side\n"
         "      --destroy-data         let --surface-test=write overwrite the card\n"
         "      --repair               rewrite the failing sectors with zeros\n"
         "      --batch=N              sectors per command, 1 to 65536 (default 256)\n"
         "  -q, --quiet                no progress line, no totals\n"
         "      --block-size=N         the --bad-sectors list in blocks of N bytes:\n"
         "                             512 (the default), 1024, 2048 or 4096\n"
         "      --lock-pattern=B1,B2,B3,B4,B5\n"
         "                             the five bytes the lock command sends\n"
         "      --report=FILE          when a surface test ends, write its report to\n"
         "                             FILE as JSON\n"
         "      --bad-sectors=FILE     when a surface test ends, write the sectors it\n"
         "                             could not repair to FILE, one LBA a line\n"
         "      --map=FILE.svg         when a surface test ends, draw its map of\n"
         "                             access times and errors into FILE.svg\n"
         "  -h, --help                 show this help and end\n"
         "  -V, --version              show the version and end\n"
         "\n"
         "SCRIPT is a file of command lines, run from its first line.\n"
         "Without --drive the emulated card in socket 1 keeps its data in\n"
         "$XDG_DATA_HOME/vata/default.img (~/.local/share/vata/default.img).\n"
         "Typed lines are kept in $XDG_STATE_HOME/vata/history\n"
         "(~/.local/state/vata/history).\n"
         "\n"
         "Exit codes: 0 normal end, 1 no Socket Services driver or adapter,\n"
         "2 any other start-up failure, 3 a script or -e line ended on an error;\n"
         "a script's 'quit N' ends with N. The surface test: 20 no defective\n"
         "sector, 21 defective sectors all repaired, 22 defective sectors left,\n"
         "23 the test could not run or was stopped.\n"
         "\n"
         "The manual page vata(1) describes the options and the command language.\n";
}

std::string NamedAsTyped(const std::string& message, const std::string& fullName,
                         const std::string& typed) {
  if (message.rfind(fullName, 0) == 0) return typed + message.substr(fullName.size());
  return typed + ": " + message;
}
