// Files other programs read while vata may be writing them (the surface
// test's report files): written by the rule of file_checks.h, so that a
// reader sees the old file or the new one, never a part, and nothing but the
// named destination is ever changed.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_checks.h"

// Writes text to path. False with the reason in error, naming the file (the
// file is then as it was).
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error);

// The same for content made as it is written (file_checks.h). When it
// cannot be written whole, a regular file of that name is removed rather
// than left with its old content: oldRemoved says whether there was one.
bool WriteFileAtomically(const std::string& path, const FileContent& content, std::string& error,
                         bool& oldRemoved);

// Removes the regular file path leads to when this run could replace it
// (the rule of file_checks.h): for a file asked for that this run has no
// content for, so that an earlier run's file does not pass for its. True
// when one was removed.
bool RemoveEarlierFile(const std::string& path);

// Whether path may be written so: false with the reason in error, naming the
// file.
bool DestinationTakesFile(const std::string& path, std::string& error);

// "PATH is ..." for a reason of file_checks.h, "cannot write PATH: ..." for
// errno's value.
std::string FileRefusalText(const std::string& path, int reason);
