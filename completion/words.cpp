// Prints the word lists of the bash completion and of the fuzzers'
// dictionaries, made from the option rows and the command table, so that a
// new option or command reaches them without an edit of its own. Run by the
// build:
//   vata_words TEMPLATE OUTPUT   copies TEMPLATE to OUTPUT with every line
//                                @COMPLETION_LISTS@, @OPTION_WORDS@ or
//                                @COMMAND_WORDS@ replaced by its words
//   vata_words commands|options  the keywords, or the options as --help
//                                names them, one a line
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interp/command_table.h"
#include "options/option_table.h"

namespace {
// A word for bash, in single quotes: "?" must not become a file name.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A word of a libFuzzer dictionary: in double quotes, with \ and " escaped.
std::string DictionaryWord(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> SplitBlanks(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string LongName(const OptionRow& row) { return std::string("--") + row.Name; }

// The words the completion offers for an option: the letter, the long name
// with "=" where the value follows it, and without where it may not.
std::vector<std::string> OptionWords(const OptionRow& row) {
  std::vector<std::string> words;
  if (row.Letter != 0) words.push_back(std::string("-") + row.Letter);
  const std::string shown = row.Shown;
  if (row.Value == OptionValue::Required && shown.rfind('=', 0) == 0) {
    words.push_back(LongName(row) + "=");
  } else {
    words.push_back(LongName(row));
    if (row.Value == OptionValue::Optional) words.push_back(LongName(row) + "=");
  }
  return words;
}

const char* CompletionKind(ValueCompletion completion) {
  switch (completion) {
    case ValueCompletion::None:
      return "none";
    case ValueCompletion::Words:
      return "words";
    case ValueCompletion::Files:
      return "files";
    case ValueCompletion::Devices:
      return "devices";
    case ValueCompletion::Commands:
      return "commands";
    case ValueCompletion::Drives:
      return "drives";
  }
  return "none";
}

// The names of an option as keys: its letter and its long name.
std::vector<std::string> OptionKeys(const OptionRow& row) {
  std::vector<std::string> keys;
  if (row.Letter != 0) keys.push_back(std::string("-") + row.Letter);
  keys.push_back(LongName(row));
  return keys;
}

std::string CompletionLists() {
  const OptionTable table = OptionRows();
  std::string text = "_vata_options=(";
  for (size_t i = 0; i < table.Count; ++i)
    for (const std::string& word : OptionWords(table.Rows[i])) text += ShellWord(word) + " ";
  text += "'--')\n_vata_commands=(";
  for (const CommandEntry& entry : CommandEntries())
    text += ShellWord(entry.Keyword) + (&entry == &CommandEntries().back() ? "" : " ");
  text += ")\n";
  // What each option with a value offers, the fixed words of those that
  // have them, the glob of file names where there is one, and which take
  // their value as the next word too.
  std::string kinds = "declare -gA _vata_value_kind=(";
  std::string words = "declare -gA _vata_value_words=(";
  std::string globs = "declare -gA _vata_value_glob=(";
  std::string apart = "declare -gA _vata_value_apart=(";
  for (size_t i = 0; i < table.Count; ++i) {
    const OptionRow& row = table.Rows[i];
    if (row.Value == OptionValue::None) continue;
    for (const std::string& key : OptionKeys(row)) {
      kinds += "[" + ShellWord(key) + "]=" + CompletionKind(row.Completion) + " ";
      if (row.Completion == ValueCompletion::Words) {
        std::string list;
        for (const std::string& value : SplitBlanks(row.Values))
          list += (list.empty() ? "" : " ") + value;
        words += "[" + ShellWord(key) + "]=" + ShellWord(list) + " ";
      }
      if (row.Completion == ValueCompletion::Files && row.Values != nullptr)
        globs += "[" + ShellWord(key) + "]=" + ShellWord(row.Values) + " ";
      if (row.Value == OptionValue::Required) apart += "[" + ShellWord(key) + "]=1 ";
    }
  }
  for (std::string* line : {&kinds, &words, &globs, &apart}) {
    if (line->back() == ' ') line->pop_back();
    text += *line + ")\n";
  }
  return text;
}

std::string OptionDictionary() {
  const OptionTable table = OptionRows();
  std::string text;
  std::set<std::string> seen;
  auto add = [&](const std::string& word) {
    if (seen.insert(word).second) text += DictionaryWord(word) + "\n";
  };
  for (size_t i = 0; i < table.Count; ++i) {
    const OptionRow& row = table.Rows[i];
    for (const std::string& key : OptionKeys(row)) add(key);
    if (row.Value != OptionValue::None) add(LongName(row) + "=");
    for (const std::string& value : SplitBlanks(row.Values)) add(value);
  }
  return text;
}

std::string CommandDictionary() {
  std::string text;
  for (const CommandEntry& entry : CommandEntries())
    text += DictionaryWord(std::string(entry.Keyword) + " ") + "\n";
  return text;
}

int Fill(const char* templatePath, const char* outputPath) {
  std::ifstream in(templatePath);
  if (!in) {
    std::cerr << "vata_words: cannot read " << templatePath << "\n";
    return 1;
  }
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line == "@COMPLETION_LISTS@") {
      text += CompletionLists();
    } else if (line == "@OPTION_WORDS@") {
      text += OptionDictionary();
    } else if (line == "@COMMAND_WORDS@") {
      text += CommandDictionary();
    } else {
      text += line + "\n";
    }
  }
  // Written beside the output and renamed, so a build never sees half a file.
  const std::string partial = std::string(outputPath) + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::cerr << "vata_words: cannot write " << partial << "\n";
      return 1;
    }
  }
  if (std::rename(partial.c_str(), outputPath) != 0) {
    std::cerr << "vata_words: cannot rename " << partial << " to " << outputPath << "\n";
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 2 ? argv[1] : "";
  if (argc == 2 && what == "commands") {
    for (const CommandEntry& entry : CommandEntries()) std::cout << entry.Keyword << "\n";
  } else if (argc == 2 && what == "options") {
    const OptionTable table = OptionRows();
    for (size_t i = 0; i < table.Count; ++i)
      for (const std::string& key : OptionKeys(table.Rows[i])) std::cout << key << "\n";
  } else if (argc == 3) {
    return Fill(argv[1], argv[2]);
  } else {
    std::cerr << "usage: vata_words TEMPLATE OUTPUT | vata_words commands|options\n";
    return 2;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
