#include "interp/command_table.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace {
// The groups in any order: the entries are sorted by code, and the rows of
// one group keep their order, so an alias stays right after its command.
const CommandGroup* const kGroups[] = {
    &kSelectCommands, &kTransferCommands, &kControlCommands, &kRegisterCommands, &kLoopCommands,
    &kCountCommands,  &kScriptCommands,   &kBufferCommands,  &kMenuCommands,     &kHelpCommands,
};

std::vector<const CommandRow*> RowsByCode() {
  std::vector<const CommandRow*> rows;
  for (const CommandGroup* group : kGroups)
    for (size_t i = 0; i < group->Count; ++i) rows.push_back(&group->Rows[i]);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const CommandRow* a, const CommandRow* b) { return a->Code < b->Code; });
  return rows;
}

// The keywords of a row, its blank-separated words, kept for the program's
// life (a deque never moves what it holds).
std::deque<std::string>& KeywordStore() {
  static std::deque<std::string> store;
  return store;
}
}  // namespace

const std::vector<CommandEntry>& CommandEntries() {
  static const std::vector<CommandEntry> entries = [] {
    std::vector<CommandEntry> all;
    for (const CommandRow* row : RowsByCode()) {
      std::string_view words(row->Keywords);
      while (!words.empty()) {
        const size_t blank = words.find(' ');
        KeywordStore().emplace_back(words.substr(0, blank));
        all.push_back({KeywordStore().back().c_str(), row->Code, row->Run});
        words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
      }
    }
    return all;
  }();
  return entries;
}

const CommandRow* FindCommandRow(uint8_t code) {
  static const std::vector<const CommandRow*> rows = RowsByCode();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [code](const CommandRow* row) { return row->Code == code; });
  return found != rows.end() ? *found : nullptr;
}

// Every line of a script looks its word 0 up here: one hash lookup instead
// of a comparison with each keyword. The first entry of a keyword wins, as
// in a search of the table from the top.
const CommandEntry* FindCommandEntry(const std::string& word) {
  static const std::unordered_map<std::string_view, const CommandEntry*> byKeyword = [] {
    std::unordered_map<std::string_view, const CommandEntry*> keywords;
    for (const CommandEntry& entry : CommandEntries()) keywords.emplace(entry.Keyword, &entry);
    return keywords;
  }();
  const auto found = byKeyword.find(word);
  return found != byKeyword.end() ? found->second : nullptr;
}

uint8_t FindCommand(const std::string& word) {
  const CommandEntry* entry = FindCommandEntry(word);
  return entry != nullptr ? entry->Code : 0;
}
