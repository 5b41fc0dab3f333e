// The files the surface test writes when it ends, one per format, each asked
// for by its option. Filled by the command line, read by the writers; an
// empty name: not wanted.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

enum class ReportFormat { Json, BadSectors, Map };

struct ReportFormatRow {
  ReportFormat Format;
  const char* Option;  // the option that names the file
  // The ending the name must have (compared without case), with what the
  // refusal says the file holds; nullptr: any name.
  const char* Ending;
  const char* Holds;
  // What --help shows after the option, and its text (lines ended by '\n').
  const char* Shown;
  const char* Help;
};

// In the order the files are written and --help shows their options.
inline constexpr ReportFormatRow kReportFormats[] = {
    {ReportFormat::Json, "--report", nullptr, nullptr, "=FILE",
     "when a surface test ends, write its report to\n"
     "FILE as JSON\n"},
    {ReportFormat::BadSectors, "--bad-sectors", nullptr, nullptr, "=FILE",
     "when a surface test ends, write the sectors it\n"
     "could not repair to FILE, one LBA a line\n"},
    {ReportFormat::Map, "--map", ".svg", "draws an SVG map", "=FILE.svg",
     "when a surface test ends, draw its map of\n"
     "access times and errors into FILE.svg\n"},
};
inline constexpr size_t kReportFormatCount = std::size(kReportFormats);
static_assert(
    [] {
      for (size_t i = 0; i < kReportFormatCount; ++i)
        if (static_cast<size_t>(kReportFormats[i].Format) != i) return false;
      return true;
    }(),
    "the rows stand in the order of ReportFormat");

struct ReportFiles {
  std::array<std::string, kReportFormatCount> Paths;

  std::string& operator[](ReportFormat format) { return Paths[static_cast<size_t>(format)]; }
  const std::string& operator[](ReportFormat format) const {
    return Paths[static_cast<size_t>(format)];
  }
  bool operator==(const ReportFiles&) const = default;
};
