// Random command lines for the option parser: the input's bytes, cut at every
// NUL, are the words after "vata". Besides crashes and sanitizer reports it
// fails on a refusal that does not name what the user typed, on a parse
// whose outcome changes when the same words are parsed again, and on
// accepted options that OptionArguments (the surface test's workers' command
// line) does not give back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/options.h"

namespace {
constexpr size_t kMostWords = 64;

bool Parse(const std::vector<std::string>& words, ToolOptions& options, std::string& error) {
  std::vector<std::string> copy = words;  // getopt rearranges argv
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(copy.size()), argv.data(), options, error);
}

// The message quotes a word as typed (an empty one as ''), its part before
// "=", or one letter of a group of short options as '-x'.
bool NamesATypedWord(const std::string& error, const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty()) {
      if (error.find("''") != std::string::npos) return true;
      continue;
    }
    if (error.find(word) != std::string::npos) return true;
    size_t equals = word.find('=');
    if (equals != std::string::npos && equals >= 2 &&
        error.find(word.substr(0, equals)) != std::string::npos) {
      return true;
    }
    if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
      for (size_t c = 1; c < word.size(); ++c)
        if (error.find(std::string("'-") + word[c] + "'") != std::string::npos) return true;
    }
  }
  return false;
}

[[noreturn]] void Finding(const char* what, const std::vector<std::string>& words,
                          const std::string& error) {
  std::fprintf(stderr, "options fuzz: %s\n  error: %s\n  words:", what, error.c_str());
  for (size_t i = 1; i < words.size(); ++i) std::fprintf(stderr, " [%s]", words[i].c_str());
  std::fprintf(stderr, "\n");
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"vata"};
  std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= input.size() && words.size() <= kMostWords;) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    words.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  ToolOptions options;
  std::string error;
  bool accepted = Parse(words, options, error);
  if (!accepted && error.empty()) Finding("refused without a message", words, error);
  if (!accepted && !NamesATypedWord(error, words))
    Finding("the refusal names nothing typed", words, error);

  ToolOptions again;
  std::string secondError;
  if (Parse(words, again, secondError) != accepted || secondError != error) {
    Finding("a second parse of the same words differs", words, secondError);
  }
  if (accepted) {
    std::vector<std::string> written{"vata"};
    for (const std::string& word : OptionArguments(options)) written.push_back(word);
    ToolOptions back;
    std::string backError;
    if (!Parse(written, back, backError)) Finding("its written form is refused", words, backError);
    // The written form names each --drive in full, not as typed.
    back.Emulation.DriveTyped = options.Emulation.DriveTyped;
    if (!(back == options)) Finding("its written form gives other options", words, "");
  }
  return 0;
}
