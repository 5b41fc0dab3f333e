// Files that other programs read while vata may be writing them: they are
// written whole under a temporary name beside the target and then renamed
// over it, so a reader sees the old file or the new one, never a part.
#pragma once

#include <string>
#include <string_view>

// Writes text to path atomically. False with the reason in error (the
// target is then as it was).
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& error);

// Whether a file can be created at path: its folder exists and may be
// written. False with the reason in error.
bool FolderTakesFile(const std::string& path, std::string& error);
