#include "options/options.h"

#include <getopt.h>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

#include "options/option_table.h"
#include "platform/files/standard_output_file.h"
#include "platform/number_text.h"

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
  kIdentify,
  kDevice,
  kListDevices,
  kSurfaceTest,
  kDestroyData,
  kRepair,
  kBatch,
  kBlockSize,
  kOthersMayHold,
  kFirstSector,
  kLastSector,
  kResume,
  kProgress,
  kBackup,
  kRestore,
  kForceSize,
  kHealth,
  kRecoveredDefective,
  kZoneSize,
  kProbeCapacity,
  kProbeReport,
  kMakeHonest,
  // The options of the surface test's files: this code and the format's
  // number.
  kReportFileCode = 512,
};

// ParseOptions undoes this sum to index kReportFormats, so the value of a ReportFormat must equal
// the position of its row in that table.
constexpr int ReportCode(ReportFormat format) { return kReportFileCode + static_cast<int>(format); }

using Arguments = std::vector<std::string>;

std::string LongName(const OptionRow& row) { return std::string("--") + row.Name; }
void AddValue(const OptionRow& row, const std::string& value, Arguments& args) {
  args.push_back(LongName(row) + "=" + value);
}

// The writers of the rows.
template <bool ToolOptions::*Field>
void WriteFlag(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.*Field) args.push_back(LongName(row));
}
template <std::vector<std::string> ToolOptions::*Field>
void WriteEach(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  for (const std::string& value : options.*Field) AddValue(row, value, args);
}
// A number, where it is not the default.
const ToolOptions kDefaults;
template <int (*Number)(const ToolOptions&)>
void WriteNumber(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (Number(options) != Number(kDefaults)) AddValue(row, std::to_string(Number(options)), args);
}
int AdaptersOf(const ToolOptions& options) { return options.Emulation.Adapters; }
int SocketsOf(const ToolOptions& options) { return options.Emulation.SocketsPerAdapter; }
int BatchOf(const ToolOptions& options) { return options.Batch; }
int BlockSizeOf(const ToolOptions& options) { return options.BlockSize; }
void WriteAccess(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.AccessGiven) AddValue(row, options.AccessMode == 1 ? "socket" : "ports", args);
}
void WriteNoSocketServices(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (!options.Emulation.SocketServicesInstalled) args.push_back(LongName(row));
}
void WriteDrives(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  for (const std::string& value : options.Emulation.Drives) AddValue(row, value, args);
}
void WritePorts(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.HostPorts) AddValue(row, "host", args);
}
void WriteSurfaceTest(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  static const char* const kModes[] = {"verify", "read", "write", "nondestructive"};
  if (options.SurfaceTest) AddValue(row, kModes[options.SurfaceMode], args);
}
void WriteIdentify(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  static const char* const kForms[] = {"raw", "text", "json"};
  if (options.PrintIdentify) AddValue(row, kForms[options.IdentifyForm], args);
}
void WriteHealth(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.PrintHealth) AddValue(row, options.HealthForm == kHealthJson ? "json" : "text", args);
}
void WriteLockPattern(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (!options.LockPatternGiven) return;
  std::string pattern;
  for (int i = 0; i < 5; ++i)
    pattern += (i == 0 ? "" : ",") + std::to_string(options.LockPattern[i]);
  AddValue(row, pattern, args);
}
template <std::string ToolOptions::*Field>
void WriteText(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (!(options.*Field).empty()) AddValue(row, options.*Field, args);
}
template <bool ToolOptions::*Given, uint64_t ToolOptions::*Field>
void WriteSector(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.*Given) AddValue(row, std::to_string(options.*Field), args);
}
void WriteZoneSize(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  if (options.ZoneSectors != 0) AddValue(row, std::to_string(options.ZoneSectors), args);
}
void WriteProgress(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  static const char* const kStyles[] = {"", "lines", "bar", "none"};
  if (options.Progress > kProgressByTerminal && options.Progress <= kProgressNone)
    AddValue(row, kStyles[options.Progress], args);
}
void WriteReportFile(const OptionRow& row, const ToolOptions& options, Arguments& args) {
  const std::string& name = options.Reports.Paths[static_cast<size_t>(row.Code - kReportFileCode)];
  if (!name.empty()) AddValue(row, name, args);
}

// A byte as decimal, $hex or 0xhex.
bool ParseByte(const std::string& text, uint8_t& value) {
  // "31", "$1F" and "0x1F" all give 31. On failure value keeps what it held.
  std::string digits = text;
  int base = 10;
  // The length tests leave a bare "$" or "0x" unstripped in base 10, where strtoul stops at the
  // "$" or the "x" and the text is refused.
  if (digits.size() > 1 && digits[0] == '$') {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  // Eight hexadecimal digits are the most that fit in 32 bits, so strtoul cannot overflow whatever
  // the width of unsigned long.
  if (digits.empty() || digits.size() > 8) return false;
  char* end = nullptr;
  unsigned long number = std::strtoul(digits.c_str(), &end, base);
  // strtoul takes a sign or a leading blank by itself, so the first character is tested
  // separately. The end test refuses digits followed by anything else, such as "12z".
  if (*end != '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ' || number > 255) {
    return false;
  }
  value = static_cast<uint8_t>(number);
  return true;
}

// Splits at the commas and wants exactly five parts. An empty part counts, so "1,2,,4,5" passes
// the count and then fails in ParseByte. Bytes before a failing one have been stored by then, so
// the pattern is of use only after true.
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

// The first character must be a digit, which rules out the "$" form but keeps "0x10" for 16. The
// range 0 to 255 comes from ParseByte, and count is untouched on failure.
bool ParseCount(const std::string& text, int& count) {
  uint8_t value = 0;
  if (text.empty() || text[0] < '0' || text[0] > '9' || !ParseByte(text, value)) return false;
  count = value;
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Whether name ends in ending, compared without case, after a name of its own.
bool EndsIn(const std::string& name, const std::string& ending) {
  // A name that is nothing but the ending is refused here, and one such as "dir/" followed by the
  // ending by the '/' test below.
  if (name.size() <= ending.size()) return false;
  std::string end = name.substr(name.size() - ending.size());
  // Only the name is lowered, so the endings in the format table must be in lower case to match.
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (char& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return end == ending && name[name.size() - ending.size() - 1] != '/';
}

// The name of a surface test's file: not empty, and with the ending its
// format needs, since a name that says otherwise would mislead whatever
// opens it by its name.
bool TakeReportFile(const ReportFormatRow& format, const std::string& typed,
                    const std::string& value, ReportFiles& files, std::string& error) {
  if (value.empty()) {
    error = typed + " needs a file name";
    return false;
  }
  if (value == kStandardOutputName && format.Format != ReportFormat::Json) {
    error = typed + " needs a file name; only --report writes to standard output (-)";
    return false;
  }
  if (format.Ending != nullptr && !EndsIn(value, format.Ending)) {
    error = typed + " " + format.Holds + " and needs a name ending in " + format.Ending + ", not " +
            Quoted(value);
    return false;
  }
  files[format.Format] = value;
  return true;
}

// The check of --drive values start-up gives once per process
// (SetDriveValueCheck): the emulator knows the keys, and this layer cannot
// call it.
DriveValueCheck driveValueCheck = nullptr;
}  // namespace

// What the parse of one option knows: its value and how it was typed, and
// what the checks after the loop need of the options already read.
struct OptionParse {
  std::string Value;      // its value, or ""
  bool HasValue = false;  // a value was given (for an optional one)
  std::string Typed;      // the option as typed ("--acc" of "--acc=x")
  bool Long = false;      // given by a long name, not a letter
  std::string Token;      // the word of argv it came in
  // As typed, for the messages that name two options.
  std::string DriveTyped, PortsTyped, ExecuteTyped, IdentifyTyped, HealthTyped;
  std::string SurfaceTyped, TestOnlyTyped, QuietTyped, CopyTyped, RangeTyped;
};

namespace {
// The parsers of the rows: each takes its option's value into options, or
// gives the message of a refusal.
template <bool ToolOptions::*Field>
bool ParseFlag(const OptionRow&, OptionParse&, ToolOptions& options, std::string&) {
  options.*Field = true;
  return true;
}

bool ParseExecute(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string&) {
  parse.ExecuteTyped = parse.Typed;
  options.ExecuteLines.push_back(parse.Value);
  return true;
}

bool ParseHealth(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.HealthTyped = parse.Typed;
  options.PrintHealth = true;
  if (!parse.HasValue || parse.Value == "text") {
    options.HealthForm = kHealthText;
  } else if (parse.Value == "json") {
    options.HealthForm = kHealthJson;
  } else {
    error = parse.HealthTyped + " takes text or json, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseIdentify(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.IdentifyTyped = parse.Typed;
  options.PrintIdentify = true;
  if (!parse.HasValue || parse.Value == "raw") {
    options.IdentifyForm = kIdentifyRaw;
  } else if (parse.Value == "text") {
    options.IdentifyForm = kIdentifyText;
  } else if (parse.Value == "json") {
    options.IdentifyForm = kIdentifyJson;
  } else {
    error = parse.IdentifyTyped + " takes raw, text or json, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseAccess(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  options.AccessGiven = true;
  if (parse.Value == "socket") {
    options.AccessMode = 1;
  } else if (parse.Value == "ports") {
    options.AccessMode = 0;
  } else {
    error = parse.Typed + " must be socket or ports, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseNoSocketServices(const OptionRow&, OptionParse&, ToolOptions& options, std::string&) {
  options.Emulation.SocketServicesInstalled = false;
  return true;
}

bool ParseDrive(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.DriveTyped = parse.Typed;
  std::string driveError;
  if (driveValueCheck != nullptr && !driveValueCheck(parse.Value, driveError)) {
    error = NamedAsTyped(driveError, "--drive", parse.DriveTyped);
    return false;
  }
  options.Emulation.Drives.push_back(parse.Value);
  options.Emulation.DriveTyped.push_back(parse.DriveTyped);
  return true;
}

bool ParseCountInto(const OptionParse& parse, int& count, std::string& error) {
  if (ParseCount(parse.Value, count)) return true;
  error = parse.Typed + " must be a number from 0 to 255, not " + Quoted(parse.Value);
  return false;
}

bool ParseAdapters(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  return ParseCountInto(parse, options.Emulation.Adapters, error);
}

bool ParseSockets(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  return ParseCountInto(parse, options.Emulation.SocketsPerAdapter, error);
}

bool ParsePorts(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.PortsTyped = parse.Typed + "=" + parse.Value;
  if (parse.Value == "emulated") {
    options.HostPorts = false;
  } else if (parse.Value == "host") {
    options.HostPorts = true;
  } else {
    error = parse.Typed + " must be emulated or host, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseLockPatternOption(const OptionRow&, OptionParse& parse, ToolOptions& options,
                            std::string& error) {
  if (!ParseLockPattern(parse.Value, options.LockPattern)) {
    error = parse.Typed +
            " needs five bytes separated by commas (such as "
            "0x55,0xAA,0x5A,0xA5,0), not " +
            Quoted(parse.Value);
    return false;
  }
  options.LockPatternGiven = true;
  return true;
}

bool ParseDevice(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  if (parse.Value.empty()) {
    error = "--device needs the path of a disk, such as /dev/sdb";
    return false;
  }
  options.Devices.push_back(parse.Value);
  return true;
}

bool ParseSurfaceTest(const OptionRow&, OptionParse& parse, ToolOptions& options,
                      std::string& error) {
  parse.SurfaceTyped = parse.Typed;
  options.SurfaceTest = true;
  if (!parse.HasValue || parse.Value == "verify") {
    options.SurfaceMode = kSurfaceModeVerify;
  } else if (parse.Value == "read") {
    options.SurfaceMode = kSurfaceModeRead;
  } else if (parse.Value == "write") {
    options.SurfaceMode = kSurfaceModeWrite;
  } else if (parse.Value == "nondestructive") {
    options.SurfaceMode = kSurfaceModeNondestructive;
  } else {
    error = parse.SurfaceTyped + " takes verify, read, write or nondestructive, not " +
            Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseRepair(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string&) {
  parse.TestOnlyTyped = parse.Typed;
  options.Repair = true;
  return true;
}

bool ParseRecoveredDefective(const OptionRow&, OptionParse& parse, ToolOptions& options,
                             std::string&) {
  parse.TestOnlyTyped = parse.Typed;
  options.RecoveredDefective = true;
  return true;
}

bool ParseZoneSize(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.TestOnlyTyped = parse.Typed;
  if (!ParseDecimal(parse.Value, (uint64_t{1} << 48) - 1, options.ZoneSectors) ||
      options.ZoneSectors == 0) {
    error = parse.Typed + " must be a number of sectors from 1 to 281474976710655, not " +
            Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseBatch(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.TestOnlyTyped = parse.Typed;
  if (!ParseDecimalIn(parse.Value, 1, kMaxSurfaceBatchOption, options.Batch)) {
    error = parse.Typed + " must be a number of sectors from 1 to " +
            std::to_string(kMaxSurfaceBatchOption) + ", not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseBlockSize(const OptionRow&, OptionParse& parse, ToolOptions& options,
                    std::string& error) {
  if (!ParseDecimalIn(parse.Value, 512, 4096, options.BlockSize) ||
      (options.BlockSize & (options.BlockSize - 1)) != 0) {
    error = parse.Typed + " must be 512, 1024, 2048 or 4096, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

bool ParseQuiet(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string&) {
  // A letter of a group ("-qV", "-cq") is named as '-q', as the other
  // letters of groups are; argv does not tell its token yet.
  if (parse.Long) {
    parse.QuietTyped = parse.Typed;
  } else {
    parse.QuietTyped = parse.Token == "-q" ? "-q" : "'-q'";
  }
  options.Quiet = true;
  return true;
}

template <bool ToolOptions::*Given, uint64_t ToolOptions::*Field>
bool ParseSectorOption(const OptionRow&, OptionParse& parse, ToolOptions& options,
                       std::string& error) {
  parse.RangeTyped = parse.Typed;
  // A sector number: decimal digits, an LBA of at most 48 bits.
  if (!ParseDecimal(parse.Value, (uint64_t{1} << 48) - 1, options.*Field)) {
    error = parse.Typed + " must be a sector number (LBA) from 0 to 281474976710655, not " +
            Quoted(parse.Value);
    return false;
  }
  options.*Given = true;
  return true;
}

bool ParseResume(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  if (parse.Value.empty()) {
    error = parse.Typed + " needs the file name of a surface test's report";
    return false;
  }
  options.ResumeReport = parse.Value;
  return true;
}

bool ParseProgress(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  if (parse.Value == "lines") {
    options.Progress = kProgressLines;
  } else if (parse.Value == "bar") {
    options.Progress = kProgressBar;
  } else if (parse.Value == "none") {
    options.Progress = kProgressNone;
  } else {
    error = parse.Typed + " must be lines, bar or none, not " + Quoted(parse.Value);
    return false;
  }
  return true;
}

template <std::string ToolOptions::*Field>
bool ParseCopyFile(const OptionRow&, OptionParse& parse, ToolOptions& options, std::string& error) {
  parse.CopyTyped = parse.Typed;
  if (parse.Value.empty()) {
    error = parse.Typed + " needs a file name";
    return false;
  }
  options.*Field = parse.Value;
  return true;
}

bool ParseReportFile(const OptionRow& row, OptionParse& parse, ToolOptions& options,
                     std::string& error) {
  return TakeReportFile(kReportFormats[row.Code - kReportFileCode], parse.Typed, parse.Value,
                        options.Reports, error);
}

// The options in the order --help shows them: these, a row for the file of
// each format of the surface test, then the closing rows.
const OptionRow kOpeningRows[] = {
    {"command", 'c', OptionValue::None, 'c', "", "start the command interpreter, not the menu\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::CommandMode>,
     WriteFlag<&ToolOptions::CommandMode>, "-c"},
    {"execute", 'e', OptionValue::Required, 'e', "=LINE",
     "run LINE as a script line, then end; may be\n"
     "given more than once (lines run in order)\n",
     ValueCompletion::Commands, nullptr, ParseExecute, WriteEach<&ToolOptions::ExecuteLines>,
     "-e\necho one\n--execute=-x 2"},
    {"identify", 0, OptionValue::Optional, kIdentify, "[=FORM]",
     "print the drive's IDENTIFY data and end: raw\n"
     "(the default: 256 hexadecimal words, the text\n"
     "hdparm reads from standard input), text (as\n"
     "the id command shows it) or json\n",
     ValueCompletion::Words, "raw text json", ParseIdentify, WriteIdentify, "--identify=json"},
    {"health", 0, OptionValue::Optional, kHealth, "[=FORM]",
     "print the card's SMART health and end: text\n"
     "(the default: status, attributes, error log\n"
     "and a verdict line) or json; exit 0 good, 27\n"
     "warning, 28 failing, 29 no SMART\n",
     ValueCompletion::Words, "text json", ParseHealth, WriteHealth, "--health=json"},
    {"access", 0, OptionValue::Required, kAccess, "=socket|ports",
     "reach the drive through Socket Services (the\n"
     "default) or directly through the I/O ports\n",
     ValueCompletion::Words, "socket ports", ParseAccess, WriteAccess, "--access=ports"},
    {"no-socket-services", 0, OptionValue::None, kNoSocketServices, "",
     "start as if no Socket Services driver were\n"
     "installed\n",
     ValueCompletion::None, nullptr, ParseNoSocketServices, WriteNoSocketServices,
     "--no-socket-services"},
    {"drive", 0, OptionValue::Required, kDrive, " LOCATION=IMAGE[,KEY=VALUE]...",
     "an emulated drive at LOCATION (master, slave,\n"
     "secondary-master, secondary-slave, socket1,\n"
     "socket2, adapter1-socket1, adapter1-socket2);\n"
     "--access=ports reaches master, slave,\n"
     "secondary-master and secondary-slave,\n"
     "--access=socket reaches socket1, socket2,\n"
     "adapter1-socket1 and adapter1-socket2;\n"
     "KEY is geometry=C/H/S, faults=FILE, model=TEXT,\n"
     "serial=TEXT, lock-key=B/B/B/B/B (the key of\n"
     "its lock command, five hexadecimal bytes,\n"
     "default 55/AA/5A/A5/00) or lba48=yes|no (the\n"
     "48-bit commands); may be given more than once\n",
     ValueCompletion::Drives, nullptr, ParseDrive, WriteDrives,
     "--drive\nmaster=a b.img,geometry=10/2/4\n--drive=slave=b.img"},
    {"adapters", 0, OptionValue::Required, kAdapters, "=N",
     "Socket Services adapters (default 1)\n", ValueCompletion::None, nullptr, ParseAdapters,
     WriteNumber<AdaptersOf>, "--adapters=3"},
    {"sockets", 0, OptionValue::Required, kSockets, "=N", "sockets per adapter (default 2)\n",
     ValueCompletion::None, nullptr, ParseSockets, WriteNumber<SocketsOf>, "--sockets\n0"},
    {"ports", 0, OptionValue::Required, kPorts, "=emulated|host",
     "emulated IDE channels (the default) or the\n"
     "host's real I/O ports (root only)\n",
     ValueCompletion::Words, "emulated host", ParsePorts, WritePorts, "--ports=host"},
    {"device", 0, OptionValue::Required, kDevice, "=PATH",
     "a real drive through the kernel's ATA\n"
     "pass-through: a whole disk such as /dev/sdb\n"
     "(or /dev/sgN); given twice, the second is\n"
     "drive 1; no emulated drive is made\n",
     ValueCompletion::Devices, nullptr, ParseDevice, WriteEach<&ToolOptions::Devices>,
     "--device=/dev/sdx\n--device\n/dev/sdy"},
    {"others-may-hold", 0, OptionValue::None, kOthersMayHold, "",
     "open a --device that other processes hold\n"
     "open all the same\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::OthersMayHold>,
     WriteFlag<&ToolOptions::OthersMayHold>, "--others-may-hold", "--device=/dev/sdx"},
    {"list-devices", 0, OptionValue::None, kListDevices, "",
     "list the disks the kernel shows and the way\n"
     "each would be reached, and end\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::ListDevices>,
     WriteFlag<&ToolOptions::ListDevices>, "--list-devices"},
    {"surface-test", 0, OptionValue::Optional, kSurfaceTest, "[=MODE]",
     "test every sector of the drive without the\n"
     "menu, and end: verify (the default), read\n"
     "(the data), write (patterns written, read\n"
     "back and compared: needs --destroy-data) or\n"
     "nondestructive (a pattern, then the data\n"
     "written back, kept in a journal meanwhile);\n"
     "every --drive or --device is tested, side by\n"
     "side\n",
     ValueCompletion::Words, "verify read write nondestructive", ParseSurfaceTest, WriteSurfaceTest,
     "--surface-test=read"},
    {"destroy-data", 0, OptionValue::None, kDestroyData, "",
     "let --surface-test=write overwrite the card\n", ValueCompletion::None, nullptr,
     ParseFlag<&ToolOptions::DestroyData>, WriteFlag<&ToolOptions::DestroyData>, "--destroy-data",
     "--surface-test=write"},
    {"repair", 0, OptionValue::None, kRepair, "", "rewrite the failing sectors with zeros\n",
     ValueCompletion::None, nullptr, ParseRepair, WriteFlag<&ToolOptions::Repair>, "--repair",
     "--surface-test"},
    {"recovered-defective", 0, OptionValue::None, kRecoveredDefective, "",
     "count recovered sectors (failed, then read)\n"
     "as defective for the exit code\n",
     ValueCompletion::None, nullptr, ParseRecoveredDefective,
     WriteFlag<&ToolOptions::RecoveredDefective>, "--recovered-defective", "--surface-test"},
    {"zone-size", 0, OptionValue::Required, kZoneSize, "=N",
     "the speed zones of the report and map: N\n"
     "sectors each (default 1 % of the card)\n",
     ValueCompletion::None, nullptr, ParseZoneSize, WriteZoneSize, "--zone-size=2048",
     "--surface-test"},
    {"batch", 0, OptionValue::Required, kBatch, "=N",
     "sectors per command, 1 to 65536 (default 256)\n", ValueCompletion::None, nullptr, ParseBatch,
     WriteNumber<BatchOf>, "--batch=64", "--surface-test"},
    {"quiet", 'q', OptionValue::None, 'q', "",
     "no banner and no command list before -e lines,\n"
     "a script or -c; no progress line and no totals\n"
     "of --surface-test\n",
     ValueCompletion::None, nullptr, ParseQuiet, WriteFlag<&ToolOptions::Quiet>, "-q",
     "--surface-test"},
    {"first-sector", 0, OptionValue::Required, kFirstSector, "=N",
     "--surface-test, --backup or --restore from\n"
     "sector N (LBA) on\n",
     ValueCompletion::None, nullptr,
     ParseSectorOption<&ToolOptions::FirstSectorGiven, &ToolOptions::FirstSector>,
     WriteSector<&ToolOptions::FirstSectorGiven, &ToolOptions::FirstSector>,
     "--first-sector=281474976710655", "--surface-test"},
    {"last-sector", 0, OptionValue::Required, kLastSector, "=N",
     "... up to sector N (LBA), N included\n", ValueCompletion::None, nullptr,
     ParseSectorOption<&ToolOptions::LastSectorGiven, &ToolOptions::LastSector>,
     WriteSector<&ToolOptions::LastSectorGiven, &ToolOptions::LastSector>, "--last-sector\n0",
     "--backup=b.bin"},
    {"resume", 0, OptionValue::Required, kResume, "=REPORT",
     "go on with the surface test whose --report\n"
     "is REPORT where it stopped (the same card);\n"
     "the new report covers the whole test\n",
     ValueCompletion::Files, "*.json", ParseResume, WriteText<&ToolOptions::ResumeReport>,
     "--resume=r 1.json", "--surface-test"},
    {"progress", 0, OptionValue::Required, kProgress, "=lines|bar|none",
     "how progress shows on standard error: a\n"
     "line every few seconds, a bar redrawn in\n"
     "place, or not at all (default: bar on a\n"
     "terminal, lines otherwise)\n",
     ValueCompletion::Words, "lines bar none", ParseProgress, WriteProgress, "--progress=none"},
    {"backup", 0, OptionValue::Required, kBackup, "=FILE",
     "copy the card's sectors into FILE and end;\n"
     "an unreadable sector is written as zeros\n",
     ValueCompletion::Files, nullptr, ParseCopyFile<&ToolOptions::BackupFile>,
     WriteText<&ToolOptions::BackupFile>, "--backup=-b.bin"},
    {"restore", 0, OptionValue::Required, kRestore, "=FILE",
     "write FILE onto the card's sectors and end\n", ValueCompletion::Files, nullptr,
     ParseCopyFile<&ToolOptions::RestoreFile>, WriteText<&ToolOptions::RestoreFile>,
     "--restore\nr.bin"},
    {"force-size", 0, OptionValue::None, kForceSize, "",
     "let --restore write a FILE whose size is not\n"
     "that of the sectors it covers\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::ForceSize>,
     WriteFlag<&ToolOptions::ForceSize>, "--force-size", "--restore=r.bin"},
    {"probe-capacity", 0, OptionValue::None, kProbeCapacity, "",
     "find whether the card stores every sector it\n"
     "announces, write back every sector it wrote,\n"
     "and end (exit codes 0, 24, 25, 26)\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::ProbeCapacity>,
     WriteFlag<&ToolOptions::ProbeCapacity>, "--probe-capacity"},
    {"probe-report", 0, OptionValue::Required, kProbeReport, "=FILE",
     "the --probe-capacity verdict as JSON in FILE\n", ValueCompletion::Files, "*.json",
     ParseCopyFile<&ToolOptions::ProbeReport>, WriteText<&ToolOptions::ProbeReport>,
     "--probe-report=p.json", "--probe-capacity"},
    {"make-honest", 0, OptionValue::None, kMakeHonest, "",
     "after --probe-capacity found a fake card,\n"
     "partition it to its real edge only\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::MakeHonest>,
     WriteFlag<&ToolOptions::MakeHonest>, "--make-honest", "--probe-capacity"},
    {"block-size", 0, OptionValue::Required, kBlockSize, "=N",
     "the --bad-sectors list in blocks of N bytes:\n"
     "512 (the default), 1024, 2048 or 4096\n",
     ValueCompletion::Words, "512 1024 2048 4096", ParseBlockSize, WriteNumber<BlockSizeOf>,
     "--block-size=2048"},
    {"lock-pattern", 0, OptionValue::Required, kLockPattern, "=B1,B2,B3,B4,B5",
     "the five bytes the lock command sends\n", ValueCompletion::None, nullptr,
     ParseLockPatternOption, WriteLockPattern, "--lock-pattern=$55,0xAA,90,165,0"},
};

// After the surface test's files.
const OptionRow kClosingRows[] = {
    {"help", 'h', OptionValue::None, kHelp, "", "show this help and end\n", ValueCompletion::None,
     nullptr, ParseFlag<&ToolOptions::ShowHelp>, WriteFlag<&ToolOptions::ShowHelp>, "-h"},
    {"version", 'V', OptionValue::None, kVersion, "", "show the version and end\n",
     ValueCompletion::None, nullptr, ParseFlag<&ToolOptions::ShowVersion>,
     WriteFlag<&ToolOptions::ShowVersion>, "--version"},
};

// "*" and the ending, the glob the completion offers names of.
const char* FileGlob(const char* ending) {
  // A deque leaves its strings in place when it grows at the end, so the pointers already handed
  // out stay valid; a growing vector would move them. Nothing is removed, since the option rows
  // hold these pointers until the program ends.
  static std::deque<std::string> globs;
  return globs.emplace_back(std::string("*") + ending).c_str();
}

// The option of a surface test's file.
OptionRow ReportFileRow(const ReportFormatRow& format) {
  return {format.Option + 2,  // the name after "--"
          0,
          OptionValue::Required,
          ReportCode(format.Format),
          format.Shown,
          format.Help,
          ValueCompletion::Files,
          format.Ending != nullptr ? FileGlob(format.Ending) : nullptr,
          ParseReportFile,
          WriteReportFile};
}

// Built on the first call and not changed afterwards, so pointers to the rows and to their names,
// which LongOptions and OptionRows pass on, stay valid.
const std::vector<OptionRow>& AllRows() {
  static const std::vector<OptionRow> rows = [] {
    std::vector<OptionRow> all(std::begin(kOpeningRows), std::end(kOpeningRows));
    for (const ReportFormatRow& format : kReportFormats) all.push_back(ReportFileRow(format));
    all.insert(all.end(), std::begin(kClosingRows), std::end(kClosingRows));
    return all;
  }();
  return rows;
}

// getopt_long's array, made from the rows, ended by a row of zeros.
const std::vector<option>& LongOptions() {
  static const std::vector<option> options = [] {
    std::vector<option> all;
    for (const OptionRow& row : AllRows()) {
      const int kind = row.Value == OptionValue::None       ? no_argument
                       : row.Value == OptionValue::Required ? required_argument
                                                            : optional_argument;
      // With a null flag pointer getopt_long returns the row's Code itself, which is what the
      // switch in ParseOptions compares.
      all.push_back({row.Name, kind, nullptr, row.Code});
    }
    // The null name ends the array for getopt_long and also for the loop in LongOptionsMatching.
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
  }();
  return options;
}

// getopt's short options: ':' first (a missing value returns ':'), then each
// letter, with ':' when it takes a value.
const std::string& ShortOptions() {
  // The rows with a letter are c, e, q, h and V, of which e takes a value, so the result is
  // ":ce:qhV".
  static const std::string letters = [] {
    std::string all = ":";
    for (const OptionRow& row : AllRows()) {
      if (row.Letter == 0) continue;
      all += row.Letter;
      if (row.Value == OptionValue::Required) all += ':';
      // Two colons tell getopt that the value may be left out, and that it must be joined to the
      // letter when given.
      if (row.Value == OptionValue::Optional) all += "::";
    }
    return all;
  }();
  return letters;
}

// The row of what getopt_long returned: its code, or the letter of a row
// with a code of its own (-h, -V); nullptr for anything else.
const OptionRow* RowOf(int code) {
  for (const OptionRow& row : AllRows())
    if (row.Code == code || (row.Letter != 0 && row.Letter == code)) return &row;
  return nullptr;
}

// The option getopt_long has just returned, as the user typed it: "--acc" of
// "--acc=x" or of "--acc x", "-e" of "-eLINE". Messages name it so, as an
// abbreviation may be all the user knows he wrote.
std::string TypedOption(char** argv) {
  // optind already points past what getopt consumed, so the token before it is the option, or its
  // value when the value was a separate word. In the second case optarg is the start of that token
  // and the option stands one further back.
  const char* token = argv[optind - 1];
  if (optarg != nullptr && optarg == token && optind >= 2) token = argv[optind - 2];
  std::string typed = token;
  // The two pointers may belong to different strings, for which the built-in comparison promises
  // no order; std::less_equal does.
  std::less_equal<const char*> notAfter;
  // True when the value lies inside the token. For "--acc=x" optarg is at offset 6, so the text is
  // cut to "--acc=" and then loses the "="; for "-eLINE" the offset is 2 and "-e" remains. The end
  // is included because the empty value of "--acc=" points at the terminating zero.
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
  for (const option* o = LongOptions().data(); o->name != nullptr; ++o) {
    // An exact name wins alone, even if longer names begin with it, as it does in getopt_long.
    // Otherwise the beginnings are collected: "de" brings device and destroy-data, among others if
    // there are any.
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
    // Without "=" find returns npos, and npos - 2 is still far longer than the token, so substr
    // takes the whole rest.
    std::string typedName = token.substr(2, token.find('=') - 2);
    std::vector<const option*> matches = LongOptionsMatching(typedName);
    if (optopt == 0) {
      // An optopt of 0 covers two cases, told apart by the number of names that match: fewer than
      // two means unknown, more means ambiguous.
      if (matches.size() < 2) return "unknown option " + Quoted(token);
      std::string names;
      for (const option* o : matches)
        names += std::string(names.empty() ? "" : ", ") + "--" + o->name;
      return "option " + Quoted(token) + " is ambiguous: " + names;
    }
    // All three conditions tie the token to the refused option: one name matches, it has the code
    // getopt reported, and it takes no value, as with "--help=x". Otherwise the token may belong
    // to something else, and the message falls back to optopt.
    if (matches.size() == 1 && matches[0]->val == optopt && matches[0]->has_arg == no_argument) {
      return "option " + Quoted(token) + " takes no value";
    }
  }
  // A code of a long option (which only a long option can be refused for)
  // would not make a letter; any other value is the byte that was typed.
  if (optopt >= 256) return "unknown option " + Quoted(token);
  return "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
}

// The surface test writes its files one after the other; one name given
// twice would keep only the last.
bool SurfaceFilesDiffer(const ToolOptions& options, std::string& error) {
  for (size_t i = 0; i < kReportFormatCount; ++i)
    for (size_t j = i + 1; j < kReportFormatCount; ++j) {
      const std::string& name = options.Reports.Paths[i];
      // An empty path means that file was not asked for, so two empty ones are no clash.
      if (name.empty() || name != options.Reports.Paths[j]) continue;
      std::string names;
      // Names the options of all formats, not just the two that clash, joined by commas with " and
      // " before the last.
      for (size_t k = 0; k < kReportFormatCount; ++k)
        names += std::string(k == 0                        ? ""
                             : k + 1 == kReportFormatCount ? " and "
                                                           : ", ") +
                 kReportFormats[k].Option;
      error = names + " need different files, not " + Quoted(name) + " twice";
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
  if (options.SurfaceMode == kSurfaceModeNondestructive && options.Repair) {
    error = surfaceTyped +
            "=nondestructive gives every sector its data back; --repair would write zeros over "
            "them";
    return false;
  }
  if (options.SurfaceMode != kSurfaceModeWrite && options.DestroyData) {
    error = "--destroy-data belongs to --surface-test=write";
    return false;
  }
  return true;
}

// --backup and --restore copy one card and end; the range options belong
// to them and to the surface test, --force-size to the restore.
bool CopyFits(const ToolOptions& options, const std::string& copyTyped,
              const std::string& rangeTyped, std::string& error) {
  const bool copy = !options.BackupFile.empty() || !options.RestoreFile.empty();
  if (options.ForceSize && options.RestoreFile.empty()) {
    error = "--force-size belongs to --restore";
    return false;
  }
  if (!copy) {
    if (!rangeTyped.empty() && !options.SurfaceTest) {
      error = rangeTyped + " belongs to --surface-test, --backup or --restore";
      return false;
    }
  } else {
    if (!options.BackupFile.empty() && !options.RestoreFile.empty()) {
      error = "--backup and --restore cannot be given together";
      return false;
    }
    if (options.SurfaceTest || options.CommandMode || !options.ExecuteLines.empty() ||
        !options.StartupScript.empty() || options.PrintIdentify || options.ListDevices) {
      error = copyTyped +
              " copies the card and ends; it takes no --surface-test, -c, -e lines, script, "
              "--identify or --list-devices";
      return false;
    }
    if (options.Devices.size() > 1 || options.Emulation.Drives.size() > 1) {
      error = copyTyped + " copies one card: give one --drive or one --device";
      return false;
    }
  }
  if (options.FirstSectorGiven && options.LastSectorGiven &&
      options.FirstSector > options.LastSector) {
    error = "--first-sector=" + std::to_string(options.FirstSector) +
            " comes after --last-sector=" + std::to_string(options.LastSector);
    return false;
  }
  if (!options.ResumeReport.empty()) {
    if (!options.SurfaceTest) {
      error = "--resume belongs to --surface-test";
      return false;
    }
    if (!rangeTyped.empty()) {
      error = rangeTyped + " cannot be given with --resume: the report holds the sectors";
      return false;
    }
    if (options.Devices.size() > 1 || options.Emulation.Drives.size() > 1) {
      error = "--resume goes on with the test of one card: give one --drive or one --device";
      return false;
    }
  }
  return true;
}

// --probe-capacity probes one card and ends; --probe-report belongs to it.
bool ProbeFits(const ToolOptions& options, std::string& error) {
  if ((!options.ProbeReport.empty() || options.MakeHonest) && !options.ProbeCapacity) {
    error = std::string(options.MakeHonest ? "--make-honest" : "--probe-report") +
            " belongs to --probe-capacity";
    return false;
  }
  if (!options.ProbeCapacity) return true;
  if (options.SurfaceTest || !options.BackupFile.empty() || !options.RestoreFile.empty() ||
      options.CommandMode || !options.ExecuteLines.empty() || !options.StartupScript.empty() ||
      options.PrintIdentify || options.ListDevices || options.FirstSectorGiven ||
      options.LastSectorGiven) {
    error =
        "--probe-capacity probes the card and ends; it takes no --surface-test, --backup, "
        "--restore, sector range, -c, -e lines, script, --identify or --list-devices";
    return false;
  }
  if (options.Devices.size() > 1 || options.Emulation.Drives.size() > 1) {
    error = "--probe-capacity probes one card: give one --drive or one --device";
    return false;
  }
  return true;
}

// The checks of options that do not go together, after the last one was
// read; the messages name them as typed.
bool OptionsFitTogether(const ToolOptions& options, const OptionParse& parse, std::string& error) {
  if (!SurfaceFilesDiffer(options, error)) return false;
  if (!options.ExecuteLines.empty() && !options.StartupScript.empty()) {
    error = parse.ExecuteTyped +
            " lines and a start-up script cannot be given together; run the script "
            "from a line: -e 'run " +
            options.StartupScript + "'";
    return false;
  }
  if (options.PrintIdentify && (!options.ExecuteLines.empty() || !options.StartupScript.empty())) {
    error =
        parse.IdentifyTyped + " prints the IDENTIFY data and ends; it takes no -e lines or script";
    return false;
  }
  if (options.PrintHealth &&
      (options.PrintIdentify || options.CommandMode || !options.ExecuteLines.empty() ||
       !options.StartupScript.empty() || options.SurfaceTest || !options.BackupFile.empty() ||
       !options.RestoreFile.empty() || options.ListDevices || options.ProbeCapacity)) {
    error = parse.HealthTyped +
            " prints the card's health and ends; it takes no --identify, -c, -e lines, script, "
            "--surface-test, --backup, --restore, --probe-capacity or --list-devices";
    return false;
  }
  if (!SurfaceTestFits(options, parse.SurfaceTyped, parse.TestOnlyTyped, error)) return false;
  if (!CopyFits(options, parse.CopyTyped, parse.RangeTyped, error)) return false;
  if (!ProbeFits(options, error)) return false;
  // Standard output is free for the report only when nothing else runs.
  if (options.Reports[ReportFormat::Json] == kStandardOutputName && !options.SurfaceTest) {
    error =
        "--report=- writes the report to standard output, which only --surface-test leaves "
        "free; name a file";
    return false;
  }
  // The menu draws its banner on every screen; -q is for what runs and ends.
  if (options.Quiet && !options.CommandMode && options.ExecuteLines.empty() &&
      options.StartupScript.empty() && !options.PrintIdentify && !options.PrintHealth &&
      !options.SurfaceTest && options.BackupFile.empty() && options.RestoreFile.empty() &&
      !options.ListDevices && !options.ProbeCapacity && !options.ShowHelp && !options.ShowVersion) {
    error = parse.QuietTyped +
            " leaves out the banner and the progress of -e lines, a script, -c, --identify, "
            "--surface-test, --backup and --restore; the menu has no quiet form";
    return false;
  }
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
    error =
        parse.DriveTyped + " places emulated drives; it cannot be used with " + parse.PortsTyped;
    return false;
  }
  return true;
}

}  // namespace

void SetDriveValueCheck(DriveValueCheck check) { driveValueCheck = check; }

bool ParseOptions(int argc, char** argv, ToolOptions& options, std::string& error) {
  optind = 0;  // a fresh scan, also when called more than once
  opterr = 0;
  std::vector<std::string> positional;
  OptionParse parse;
  for (;;) {
    int index = -1;  // set only for a long option
    int c = getopt_long(argc, argv, ShortOptions().c_str(), LongOptions().data(), &index);
    if (c == -1) break;
    if (c == ':') {
      error = "option " + Quoted(argv[optind - 1]) + " needs a value";
      return false;
    }
    const OptionRow* row = RowOf(c);
    if (row == nullptr) {
      error = RefusedOptionMessage(argv);
      return false;
    }
    parse.Value = optarg != nullptr ? optarg : "";
    parse.HasValue = optarg != nullptr;
    parse.Typed = TypedOption(argv);
    parse.Long = index >= 0;
    parse.Token = argv[optind - 1];
    if (!row->Parse(*row, parse, options, error)) return false;
  }
  for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
  if (positional.size() > 1) {
    error = "only one start-up script may be given, not " + Quoted(positional[0]) + " and " +
            Quoted(positional[1]);
    return false;
  }
  if (!positional.empty()) options.StartupScript = positional[0];
  return OptionsFitTogether(options, parse, error);
}

// Points into the list AllRows keeps, so the caller must not free it and may hold on to it.
OptionTable OptionRows() { return {AllRows().data(), AllRows().size()}; }

std::vector<std::string> OptionArguments(const ToolOptions& options) {
  std::vector<std::string> args;
  for (const OptionRow& row : AllRows()) row.Write(row, options, args);
  if (!options.StartupScript.empty()) {
    args.push_back("--");
    args.push_back(options.StartupScript);
  }
  return args;
}

// The help: the rows between a head and a foot. An option's names stand in
// the first 29 columns and its text beside them, or under them when the
// names need more than 27.
std::string OptionsUsage() {
  constexpr size_t kTextColumn = 29;
  std::string usage =
      "Usage: vata [OPTION]... [SCRIPT]\n"
      "Tests and services ATA drives, above all flash ATA cards, one ATA command\n"
      "at a time. Runs the menu, or the command interpreter with -c or a SCRIPT.\n"
      "\n";
  for (const OptionRow& row : AllRows()) {
    std::string names = row.Letter != 0 ? std::string("  -") + row.Letter + ", " : "      ";
    names += std::string("--") + row.Name + row.Shown;
    std::string_view text(row.Help);
    if (names.size() + 2 > kTextColumn) {
      usage += names + "\n";
      names.clear();
    }
    while (!text.empty()) {
      const size_t end = text.find('\n');
      names.resize(kTextColumn, ' ');
      usage += names;
      usage += text.substr(0, end);
      usage += '\n';
      names.clear();
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
  }
  return usage +
         "\n"
         "SCRIPT is a file of command lines, run from its first line.\n"
         "Without --drive the emulated card in socket 1 keeps its data in\n"
         "$XDG_DATA_HOME/vata/default.img (~/.local/share/vata/default.img).\n"
         "Typed lines are kept in $XDG_STATE_HOME/vata/history\n"
         "(~/.local/state/vata/history).\n"
         "\n"
         "Exit codes:\n"
         "  0    normal end; a surface test that found no defective sector; a\n"
         "       backup or restore that copied every sector\n"
         "  1    no Socket Services driver or adapter\n"
         "  2    a refusal before anything was sent to a drive (an option, a\n"
         "       file, an image, a device), in every mode\n"
         "  3    a script or -e line ended on an error, or a drive command of\n"
         "       theirs failed and no later line looked at @ataerror\n"
         "  4    output asked for could not be written\n"
         "  5    the drive went away\n"
         "  21   surface test: defective sectors found, every one repaired\n"
         "  22   surface test: defective sectors left; backup or restore:\n"
         "       sectors that could not be read (written as zeros) or written\n"
         "  23   surface test, backup, restore or probe: stopped, the drive lost,\n"
         "       or it could not start; a probe whose sectors were not all given\n"
         "       back (its journal is kept)\n"
         "  24   probe: writes past the real edge wrap to lower sectors\n"
         "  25   probe: writes past the real edge are lost\n"
         "  26   probe: reads or writes past the real edge fail\n"
         "  27   --health: a warning (attributes past a threshold, a part unread)\n"
         "  28   --health: failing (a threshold exceeded)\n"
         "  29   --health: no SMART, switched off, or none of it answered\n"
         "  N    a script's 'quit N'\n"
         "  128+S  ended by signal S (130 SIGINT, 143 SIGTERM, 129 SIGHUP)\n"
         "\n"
         "The manual page vata(1) describes the options and the command language.\n";
}

std::string NamedAsTyped(const std::string& message, const std::string& fullName,
                         const std::string& typed) {
  // With "--drive" typed as "--dr", "--drive needs X" becomes "--dr needs X", while a message that
  // begins otherwise becomes "--dr: " and the message. The full name is replaced at the start
  // only.
  if (message.rfind(fullName, 0) == 0) return typed + message.substr(fullName.size());
  return typed + ": " + message;
}
