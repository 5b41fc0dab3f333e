/*
 * Works out which words may stand at the cursor. CompletionsOfLine cuts off the piece after the
 * last blank or tab, and WordNumberAtEnd tells which word of the line that piece is. Word 0 is
 * matched against the command keywords; a later word is matched against the names in a folder, and
 * only when FileWordOf gives that same number for the command.
 */
#include "interp/completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "interp/command_table.h"
#include "interp/words.h"

namespace {
// A folder of many thousand names would only slow the key down.
constexpr size_t kMostNames = 2000;

// The word number a word starting at the end of text has, as the words of a
// command line are counted: every single blank ends a word.
int WordNumberAtEnd(const std::string& text) {
  std::string line = ExpandTabs(text);
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  size_t lastBlank = line.rfind(' ');
  if (lastBlank == std::string::npos || lastBlank < first) return 0;
  // The blank just before the piece counts too, so "lb ab" gives 1, while "lb  ab" with two blanks
  // gives 2 and is offered no file names.
  return static_cast<int>(std::count(line.begin() + static_cast<long>(first),
                                     line.begin() + static_cast<long>(lastBlank) + 1, ' '));
}

int FileWordOf(const std::string& command) {
  static const std::set<std::string_view> firstWord = {"lb", "loadbuf",  "sb", "savebuf",
                                                       "fn", "filename", "run"};
  if (command == "read" || command == "rm" || command == "write") return 5;
  return firstWord.count(command) != 0 ? 1 : -1;
}

std::vector<std::string> Keywords(const std::string& typed) {
  std::set<std::string> found;
  for (const CommandEntry& entry : CommandEntries()) {
    std::string_view keyword(entry.Keyword);
    if (keyword.substr(0, typed.size()) == typed) found.emplace(keyword);
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> FileNames(const std::string& typed) {
  size_t slash = typed.rfind('/');
  // The folder keeps its slash, so "img/di" splits into "img/" and "di", and "/et" lists the root
  // rather than the current folder.
  std::string folder = slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
  std::string start = typed.substr(folder.size());
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || name.substr(0, start.size()) != start) continue;
    if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
    // A name with a blank cannot be given as one word.
    if (name.find_first_of(" \t") != std::string_view::npos) continue;
    std::string word = folder + std::string(name);
    struct stat info {};
    // stat follows links, so a link to a folder gets the slash too; if stat fails, the name stays
    // without one.
    if (::stat(word.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) word += '/';
    names.push_back(std::move(word));
    // The limit counts matching names, not entries read, and applies before the sort, so readdir's
    // order decides which ones are kept.
    if (names.size() >= kMostNames) break;
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::vector<std::string> CompletionsOfLine(const std::string& before) {
  const size_t blank = before.find_last_of(" \t");
  const std::string typed = before.substr(blank == std::string::npos ? 0 : blank + 1);
  const int number = WordNumberAtEnd(before);
  if (number == 0) return Keywords(typed);
  // The number is at least 1 here, so the -1 of a command without a file word never matches.
  if (number != FileWordOf(GetParameter(before, 0))) return {};
  return FileNames(typed);
}
