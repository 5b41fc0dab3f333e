/*
 * Looks for the entry of the type TERM names as a regular file in folders gathered from the
 * environment; the answer is whether one exists, and its contents are not read. Nothing is cached,
 * so each call sees the environment as it is then.
 */
#include "platform/terminal/terminal_type.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {
const char* const kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                      "/usr/lib/terminfo", "/usr/local/share/terminfo"};

void AddSystemFolders(std::vector<std::string>& folders) {
  for (const char* folder : kSystemFolders) folders.emplace_back(folder);
}

bool IsFile(const std::string& path) {
  // stat follows symbolic links, so a link to an entry counts, while a folder of that name does
  // not.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

std::vector<std::string> TerminalDatabaseFolders() {
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
    folders.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    folders.push_back(std::string(home) + "/.terminfo");
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view rest(dirs);
    // Set but empty, TERMINFO_DIRS still makes one pass with an empty entry; "/a::/b" gives /a,
    // the system folders, then /b.
    for (;;) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (entry.empty()) {
        AddSystemFolders(folders);
      } else {
        folders.emplace_back(entry);
      }
      if (colon == std::string_view::npos) break;
      // The break must come first: npos + 1 wraps to 0, and the loop would never advance.
      rest.remove_prefix(colon + 1);
    }
  }
  AddSystemFolders(folders);
  return folders;
}

bool TerminalTakesScreenSequences(const char* term, const std::vector<std::string>& folders) {
  if (term == nullptr) return false;
  std::string_view name(term);
  if (name.empty() || name == "dumb") return false;
  // A name that would leave the database's folders is no terminal type.
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") return false;
  char hex[3];
  // Without the cast a byte above 127 could be sign-extended and print as ff; "xterm" gives "78".
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& folder : folders) {
    // Entries lie under their first letter, or under its code in hexadecimal.
    if (IsFile(folder + "/" + name[0] + "/" + std::string(name)) ||
        IsFile(folder + "/" + hex + "/" + std::string(name)))
      return true;
  }
  return false;
}

bool EnvironmentTerminalTakesScreenSequences() {
  return TerminalTakesScreenSequences(std::getenv("TERM"), TerminalDatabaseFolders());
}
