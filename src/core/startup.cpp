#include "core/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/drive_ways.h"
#include "core/pass_through_access.h"
#include "core/same_disk.h"
#include "core/surface_cards.h"
#include "display/banner.h"
#include "drive/drive_state.h"
#include "drive/exit_codes.h"
#include "drive/registers.h"
#include "drive/socket_services.h"
#include "emu/drive_location.h"
#include "emu/emulation.h"
#include "interp/command_loop.h"
#include "interp/completion.h"
#include "interp/help.h"
#include "interp/interp_state.h"
#include "interp/one_shot.h"
#include "interp/script_control.h"
#include "interp/script_failure.h"
#include "menu/menu.h"
#include "options/options.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_checks.h"
#include "platform/files/files.h"
#include "platform/files/standard_output_file.h"
#include "platform/terminal/console.h"
#include "platform/terminal/end_signals.h"
#include "platform/terminal/error_line.h"
#include "platform/terminal/line_history.h"
#include "platform/terminal/terminal_console.h"
#include "surface/capacity_probe.h"
#include "surface/card_copy.h"
#include "surface/surface_run.h"
#include "surface/surface_state.h"

namespace {
void FinishProgram() {
  ConsoleFlush();
  FinishDriveWays();
  TerminalConsole::Instance().Restore();
}

// SIGINT, SIGTERM or SIGHUP, at a safe point: the drive and the terminal get
// their settings back, then the program dies of the signal, so that its
// caller sees it (exit status 128 + the signal's number).
[[noreturn]] void EndBySignal(int signalNumber) {
  FinishProgram();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
  std::_Exit(128 + signalNumber);
}

// At the console the end of input ends the program normally; a script that
// waited for a key, or one that failed before, makes it a failure.
void EndAtEndOfInput() { EndProgram(ExitCodeAtEndOfInput(true)); }

// Lost output is a failure a script's caller must see; the console drops the
// rest, so ending here does not come back.
void EndOnOutputFailure(int osError) {
  static bool ending = false;
  if (ending) return;
  ending = true;
  WriteOutputFailureLine(osError);
  EndProgram(kExitOutputFailed);
}

// --help and --version: the text on stdout, and the same failure when it
// cannot be written.
int PrintAndEnd(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    WriteOutputFailureLine(errno);
    return kExitOutputFailed;
  }
  return kExitNormal;
}

// Start-up failed after the hardware was made: an image made for this run
// goes again, so that a failed run leaves nothing behind.
void DiscardNewImages() { DiscardDriveWays(); }

int StartupFailure(const std::string& message) {
  ConsoleFlush();
  WriteErrorLine(message);
  return kExitStartupFailure;
}

// The hardware the register layer reaches: the way the options choose.
bool ConnectHardware(const ToolOptions& options, std::string& error) {
  return OpenDriveWay(options, error);
}

bool CheckDriveValue(const std::string& value, std::string& error) {
  EmulatedDriveConfig drive;
  return ParseDriveOption(value, drive, error);
}

// The emulated hardware the options describe; false with the message of a
// --drive value that cannot be read.
bool ReadHardwareOptions(const HardwareOptions& given, EmulationConfig& config,
                         std::string& error) {
  config = EmulationConfig{};
  config.SocketServicesInstalled = given.SocketServicesInstalled;
  config.Adapters = given.Adapters;
  config.SocketsPerAdapter = given.SocketsPerAdapter;
  for (size_t i = 0; i < given.Drives.size(); ++i) {
    EmulatedDriveConfig drive;
    std::string why;
    if (!ParseDriveOption(given.Drives[i], drive, why)) {
      error = NamedAsTyped(why, "--drive",
                           i < given.DriveTyped.size() ? given.DriveTyped[i] : "--drive");
      return false;
    }
    config.Drives.push_back(drive);
  }
  return true;
}

void ApplyStartupSettings(const ToolOptions& options) {
  Drive.Access = options.AccessMode == 1 ? DriveAccess::SocketServices : DriveAccess::Ports;
  Surface.Reports = options.Reports;
  Surface.BadBlockSize = static_cast<uint16_t>(options.BlockSize);
  if (options.LockPatternGiven) {
    for (int i = 0; i < 5; ++i) Drive.LockPattern[i] = options.LockPattern[i];
  }
  ApplyDriveWays();
}

// The surface test's files are written at its end; one that may not be
// written (a file of this run, a device, a planted link, a locked or
// write-protected file) is better found before the test than after it. Run
// once the images are open and the script is known, so that those count.
bool SurfaceFilesWritable(const ToolOptions& options, std::string& error) {
  if (!options.StartupScript.empty()) {
    struct stat script {};
    if (::stat(options.StartupScript.c_str(), &script) == 0 && S_ISREG(script.st_mode)) {
      ReserveFile(script.st_dev, script.st_ino, FileRole::Script);
    }
  }
  std::vector<std::pair<std::string, const char*>> places;
  for (const ReportFormatRow& format : kReportFormats) {
    const char* option = format.Option;
    const std::string& path = options.Reports[format.Format];
    if (path.empty() || path == kStandardOutputName) continue;
    if (!DestinationTakesFile(path, error)) {
      error = std::string(option) + ": " + error + "; refused";
      return false;
    }
    const std::string place = FilePlace(path);
    for (const auto& [other, otherOption] : places) {
      if (other != place) continue;
      error = std::string(option) + ": " + path + " is the " + otherOption +
              " file too; two reports cannot share a file";
      return false;
    }
    places.emplace_back(place, option);
  }
  return true;
}

// False when the driver is missing, answers with the wrong signature or has no
// adapter.
bool CheckSocketServices() {
  Drive.ControlRegister = 0x206;
  if (Drive.Access != DriveAccess::SocketServices) return true;
  Drive.ControlRegister = 0x0E;
  uint8_t adapters = 0;
  uint16_t signature = 0;
  SsGetAdapterCount(adapters, signature);
  if (signature != kSocketServicesSignature || adapters == 0) return false;
  Drive.Adapter = 0;
  Drive.SocketCount = 0;
  SsInquireAdapter(0, Drive.TransferBuffer, Drive.SocketCount);
  Drive.Adapter = 0;
  Drive.Socket = 1;
  return true;
}

// The surface test of one --drive tests that drive where it sits: its
// location gives the access mode, unless --access says another.
bool SurfaceDriveAccess(ToolOptions& options, DriveLocation& where, std::string& error) {
  if (options.Emulation.Drives.size() != 1) return true;
  EmulatedDriveConfig drive;
  if (!ParseDriveOption(options.Emulation.Drives[0], drive, error) ||
      !FindDriveLocation(drive.Location, where)) {
    return false;
  }
  const uint8_t mode = where.InSocket ? 1 : 0;
  if (options.AccessGiven && options.AccessMode != mode) {
    error = "--surface-test: the drive at " + drive.Location +
            " is reached with --access=" + (where.InSocket ? "socket" : "ports") +
            ", not the --access given";
    return false;
  }
  options.AccessMode = mode;
  return true;
}

// Puts the drive of one --drive under the drive state's selection (after the Socket
// Services check, which selects socket 1 of adapter 0).
void SelectSurfaceDrive(const ToolOptions& options, const DriveLocation& where) {
  if (options.Emulation.Drives.size() != 1) return;
  if (where.InSocket) {
    Drive.Adapter = static_cast<uint8_t>(where.Adapter);
    Drive.Socket = static_cast<uint8_t>(where.Socket);
  } else {
    Drive.IoBase = where.Channel == 0 ? 0x1F0 : 0x170;
    Drive.DriveNumber = static_cast<uint8_t>(where.Position);
  }
}

// The one card of a command-line job, after its hardware was made: the
// tool's state set from the options and the card selected. False (with the
// line said and the program's end done) without Socket Services.
bool SelectOneCard(const ToolOptions& options, const DriveLocation& where) {
  DriveWayNoticesToStandardError();
  ResetToolState();
  ApplyStartupSettings(options);
  WriteDriveWayWarnings(false);
  if (!CheckSocketServices()) {
    StartupFailure("No Socket Services Installed or Invalid Version");
    DiscardNewImages();
    FinishProgram();
    return false;
  }
  SelectSurfaceDrive(options, where);
  return true;
}

// The journals of the sectors a probe overwrites: beside the default image.
std::string JournalFolder() {
  return (std::filesystem::path(DefaultImagePath()).parent_path() / "journals").string();
}

// The surface test without the menu. Options were read; a refusal before
// anything was sent ends as in the other modes (2, or 1 without Socket
// Services), a drive that then cannot be tested with the test's own code.
int SurfaceTestFromCommandLine(ToolOptions options) {
  std::string error;
  const size_t cards = SurfaceCardCount(options);
  TakeOtherCardFiles();
  for (size_t card = 1; card <= cards; ++card) {
    ToolOptions named = options;
    if (!SurfaceCardFiles(named, card, cards, error) || !SurfaceFilesWritable(named, error))
      return StartupFailure(error);
  }
  if (cards > 1 && !SurfaceCardFilesApart(options, error)) return StartupFailure(error);
  if (cards > 1) {
    // A signal is passed on to the workers; once their files are written
    // the program ends of it too.
    InstallEndSignals(EndBySignal);
    HoldEndSignals(true);
    const int code = RunSurfaceWorkers(options);
    HoldEndSignals(false);
    EndIfSignalled();
    return code;
  }
  SurfaceCardFiles(options, 1, 1, error);
  SurfaceResumePoint resume;
  if (!options.ResumeReport.empty() && !ReadSurfaceResumePoint(options.ResumeReport, resume, error))
    return StartupFailure(error);
  // --report=-: standard output carries the report alone; every other line
  // of the run goes to standard error.
  if (options.Reports[ReportFormat::Json] == kStandardOutputName &&
      !KeepStandardOutputForFile(error)) {
    return StartupFailure(error);
  }
  DriveLocation where;
  if (!SurfaceDriveAccess(options, where, error)) return StartupFailure(error);
  // Before the drive is touched, as for the other front ends; the walk
  // holds a signal until the files of the sectors tested are written.
  InstallEndSignals(EndBySignal);
  if (!ConnectHardware(options, error)) return StartupFailure(error);
  // Again with the images open, so that a report naming one is refused.
  if (!SurfaceFilesWritable(options, error)) {
    DiscardNewImages();
    return StartupFailure(error);
  }
  if (!SelectOneCard(options, where)) return kExitNoSocketServices;
  // What a killed probe left of this card goes back before it is tested.
  RestoreCardJournals(JournalFolder());
  SurfaceRunSettings settings;
  settings.Walk.Mode = options.SurfaceMode == kSurfaceModeRead    ? SurfaceMode::Read
                       : options.SurfaceMode == kSurfaceModeWrite ? SurfaceMode::Write
                       : options.SurfaceMode == kSurfaceModeNondestructive
                           ? SurfaceMode::Nondestructive
                           : SurfaceMode::Verify;
  settings.JournalFolder = JournalFolder();
  settings.Walk.Batch =
      static_cast<uint32_t>(options.Batch == 0 ? kDefaultSurfaceBatch : options.Batch);
  settings.BatchGiven = options.Batch != 0;
  settings.Repair = options.Repair;
  settings.RecoveredDefective = options.RecoveredDefective;
  settings.ZoneSectors = options.ZoneSectors;
  settings.Quiet = options.Quiet;
  settings.Progress = ProgressStyleOf(options);
  settings.FirstSector = options.FirstSector;
  settings.LastSector = options.LastSector;
  settings.LastSectorGiven = options.LastSectorGiven;
  if (!options.ResumeReport.empty()) settings.Resume = &resume;
  settings.ProgressFd = SurfaceWorkerProgressFd();
  HoldEndSignals(true);
  const int code = RunSurfaceTest(settings);
  HoldEndSignals(false);
  EndIfSignalled();
  FinishProgram();
  return code;
}

// --backup and --restore: one card, found as the surface test finds it.
int CardCopyFromCommandLine(ToolOptions options) {
  std::string error;
  DriveLocation where;
  if (!SurfaceDriveAccess(options, where, error)) return StartupFailure(error);
  InstallEndSignals(EndBySignal);
  if (!ConnectHardware(options, error)) return StartupFailure(error);
  if (!SelectOneCard(options, where)) return kExitNoSocketServices;
  RestoreCardJournals(JournalFolder());
  CardCopySettings settings;
  settings.Restore = !options.RestoreFile.empty();
  settings.File = settings.Restore ? options.RestoreFile : options.BackupFile;
  settings.FirstSector = options.FirstSector;
  settings.LastSector = options.LastSector;
  settings.FirstSectorGiven = options.FirstSectorGiven;
  settings.LastSectorGiven = options.LastSectorGiven;
  settings.ForceSize = options.ForceSize;
  settings.Quiet = options.Quiet;
  settings.Progress = ProgressStyleOf(options);
  HoldEndSignals(true);
  const int code = RunCardCopy(settings);
  HoldEndSignals(false);
  EndIfSignalled();
  FinishProgram();
  return code;
}

// --probe-capacity: one card, found as the surface test finds it; what an
// earlier probe of it left in its journal goes back first.
int CapacityProbeFromCommandLine(ToolOptions options) {
  std::string error;
  DriveLocation where;
  if (!SurfaceDriveAccess(options, where, error))
    return StartupFailure(NamedAsTyped(error, "--surface-test", "--probe-capacity"));
  InstallEndSignals(EndBySignal);
  if (!ConnectHardware(options, error)) return StartupFailure(error);
  if (!options.ProbeReport.empty() && !DestinationTakesFile(options.ProbeReport, error)) {
    DiscardNewImages();
    return StartupFailure(error);
  }
  if (!SelectOneCard(options, where)) return kExitNoSocketServices;
  CapacityProbeSettings settings;
  settings.JournalFolder = JournalFolder();
  settings.ReportFile = options.ProbeReport;
  settings.Quiet = options.Quiet;
  HoldEndSignals(true);
  int code = kExitSurfaceNotRun;
  CapacityProbeResult result;
  if (RestoreCardJournals(settings.JournalFolder)) {
    code = RunCapacityProbe(settings, &result);
    const bool fake = code == kExitProbeWraps || code == kExitProbeDrops || code == kExitProbeFails;
    std::string lines;
    if (options.MakeHonest && fake) {
      if (InitializeDriveToSectors(result.Edge, lines)) {
        std::printf("%s\n", lines.c_str());
      } else {
        WriteErrorLine("--make-honest: " + lines);
        code = kExitSurfaceNotRun;
      }
    } else if (options.MakeHonest && code == kExitNormal && !options.Quiet) {
      std::printf("The card is genuine: its partitions are left as they are.\n");
    }
  } else {
    WriteErrorLine("probe not started: an earlier probe's sectors of this card are not back");
  }
  HoldEndSignals(false);
  EndIfSignalled();
  FinishProgram();
  return code;
}
}  // namespace

namespace {
// A normal end after a drive went away is not a success.
int FinalExitCode(int code) {
  return code == kExitNormal && DriveWayDriveWentAway() ? kExitDriveGone : code;
}
}  // namespace

void EndProgram(int code) {
  code = FinalExitCode(code);
  FinishProgram();
  std::exit(code);
}

int RunTool(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  // A file that may not grow (ulimit -f) fails the write with EFBIG, which is
  // reported like a full disk, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  ToolOptions options;
  std::string error;
  SetDriveValueCheck(CheckDriveValue);
  EmulationConfig emulationConfig;
  if (!ParseOptions(argc, argv, options, error) ||
      !ReadHardwareOptions(options.Emulation, emulationConfig, error)) {
    StartupFailure(error);
    WriteErrorHint("Try 'vata --help' for the options.");
    return kExitStartupFailure;
  }
  if (!EachDiskOnce(options, error)) return StartupFailure(error);
  SetEmulationConfig(emulationConfig);
  if (options.ShowHelp) return PrintAndEnd(OptionsUsage());
  if (options.ShowVersion) return PrintAndEnd(std::string("vata ") + VATA_VERSION + "\n");
  if (options.SurfaceTest) return SurfaceTestFromCommandLine(options);
  if (!options.BackupFile.empty() || !options.RestoreFile.empty())
    return CardCopyFromCommandLine(options);
  if (options.ProbeCapacity) return CapacityProbeFromCommandLine(options);
  if (options.ListDevices) return ListPassThroughDevices();
  // --identify finds the drive of one --drive where it sits, as the surface
  // test does.
  DriveLocation identifyWhere;
  const bool oneShotPrint = options.PrintIdentify || options.PrintHealth;
  if (oneShotPrint && !SurfaceDriveAccess(options, identifyWhere, error)) {
    return StartupFailure(
        NamedAsTyped(error, "--surface-test", options.PrintHealth ? "--health" : "--identify"));
  }
  // Before the drive is touched: what start-up changes on it comes back
  // on a signal too.
  InstallEndSignals(EndBySignal);
  if (!ConnectHardware(options, error)) return StartupFailure(error);
  if (!SurfaceFilesWritable(options, error)) {
    DiscardNewImages();
    return StartupFailure(error);
  }
  SetOutputFailureAction(EndOnOutputFailure);
  if (oneShotPrint) {
    // Standard output carries the words alone: no banner, no screen control.
    DriveWayNoticesToStandardError();
    ResetToolState();
    ApplyStartupSettings(options);
    WriteDriveWayWarnings(false);
    int code = kExitNoSocketServices;
    if (CheckSocketServices()) {
      SelectSurfaceDrive(options, identifyWhere);
      if (options.PrintHealth) {
        code = PrintHealth(options.HealthForm == kHealthJson);
      } else {
        code = PrintIdentifyData(options.IdentifyForm == kIdentifyText   ? IdentifyForm::Text
                                 : options.IdentifyForm == kIdentifyJson ? IdentifyForm::Json
                                                                         : IdentifyForm::Raw);
      }
    } else {
      StartupFailure("No Socket Services Installed or Invalid Version");
      DiscardNewImages();
    }
    FinishProgram();
    return code;
  }

  TerminalConsole::Instance().KeepHistoryIn(DefaultHistoryPath());
  TerminalConsole::Instance().CompleteWordsWith(CompletionsOfLine);
  TerminalConsole::Instance().Start();
  // After the console's start, whose handlers only restore the terminal.
  InstallEndSignals(EndBySignal);
  SetEndOfInputAction(EndAtEndOfInput);
  ResetToolState();  // allocates the TransferBuffer, gives every field its start value
  ApplyStartupSettings(options);
  // -q: a script's or a one-shot's output is its own, with no banner above it.
  if (!options.Quiet) {
    ClearScreen();
    ShowBanner();
  }
  // After the banner, so that a terminal's cleared screen keeps it in view:
  // the history's problems, then the drives'.
  TerminalConsole::Instance().ReadHistory();
  WriteDriveWayWarnings(true);
  if (!CheckSocketServices()) {
    ConsoleWriteLine("No Socket Services Installed or Invalid Version");
    ConsoleWriteLine("Program aborted");
    DiscardNewImages();
    EndProgram(kExitNoSocketServices);
  }

  if (!options.StartupScript.empty()) {
    Interp.ScriptFileName = options.StartupScript;
    Interp.ScriptActive = true;
    int openError = 0;
    if (Interp.ScriptFile.Open(Interp.ScriptFileName, openError)) {
      ReserveRunningScript();
    } else {
      Interp.CommandStatus = StatusScriptNotOpened;
      Interp.ScriptActive = false;
      int code = StartupFailure("cannot open the start-up script " + Interp.ScriptFileName + ": " +
                                FileErrorText(openError));
      DiscardNewImages();
      EndProgram(code);
    }
  } else if (options.CommandMode && options.ExecuteLines.empty() && !options.Quiet) {
    ShowCommandOverview();
  }

  if (!options.ExecuteLines.empty()) {
    Interp.ExitCode = RunExecuteLines(options.ExecuteLines);
  } else if (!options.CommandMode && options.StartupScript.empty()) {
    MainMenu();
  } else if (Interp.CommandStatus <= 0) {
    CommandLoop();
  }
  const int code = FinalExitCode(Interp.ExitCode);
  FinishProgram();
  return code;
}
