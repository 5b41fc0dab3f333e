/*
 * Cuts words out of a command line, replaces those that begin with "@" by a variable's text, and
 * turns words into 32-bit numbers. GetParameter does the cutting and substitution, ParseNumber
 * works on the text it returns, and Word and NumberWord apply both to the line being run. No
 * result is kept between calls, so asking for the same @ word twice can give two different values.
 */
#include "interp/words.h"

#include <string_view>

#include "display/keyboard_state.h"
#include "drive/drive_state.h"
#include "interp/interp_state.h"
#include "platform/clock/clock.h"
#include "platform/line_limit.h"
#include "platform/number_text.h"

namespace {

std::string SignedText(int32_t value) { return std::to_string(value); }
std::string UnsignedText(uint32_t value) { return std::to_string(value); }

// TwoDigitText pads but does not cut, so a year of 2024 stays whole, as in 05.03.2024.
std::string DateText() {
  LocalDateTime now = CurrentDateTime();
  return TwoDigitText(static_cast<uint16_t>(now.Day)) + "." +
         TwoDigitText(static_cast<uint16_t>(now.Month)) + "." +
         TwoDigitText(static_cast<uint16_t>(now.Year));
}

// One clock reading serves all three parts, so they belong together even at the turn of a minute.
std::string TimeText() {
  LocalDateTime now = CurrentDateTime();
  return TwoDigitText(static_cast<uint16_t>(now.Hour)) + ":" +
         TwoDigitText(static_cast<uint16_t>(now.Minute)) + ":" +
         TwoDigitText(static_cast<uint16_t>(now.Second));
}

// The word after its "@": the variable's text, or the name itself when it
// names no variable.
std::string SubstituteVariable(const std::string& name) {
  // One character long even when LastKey is 0; the word is then a NUL byte, not empty.
  if (name == "inputchar") return std::string(1, static_cast<char>(Keyboard.LastKey));
  // The tf. names give fixed numbers, whatever the drive's state.
  if (name == "tf.status") return "7";
  if (name == "tf.error") return "1";
  if (name == "tf.cmd") return "7";
  if (name == "tf.head") return "6";
  if (name == "ataerror") return UnsignedText(Drive.LastResult);
  if (name == "cylinder") return UnsignedText(Drive.Cylinder);
  if (name == "head") return UnsignedText(Drive.Head);
  if (name == "sector") return UnsignedText(Drive.Sector);
  if (name == "lba") return std::to_string(Drive.Lba);
  if (name == "maxcylinder") return UnsignedText(Drive.MaxCylinder);
  if (name == "maxhead") return UnsignedText(Drive.MaxHead);
  if (name == "maxsektor") return UnsignedText(Drive.MaxSector);
  if (name == "loops") return SignedText(Interp.LoopCount);
  if (name == "mulresult") return SignedText(Interp.MulResult);
  if (name == "filename") return Interp.FileName;
  if (name == "stoperr") return SignedText(Interp.StopErrCount);
  if (name == "date") return DateText();
  if (name == "time") return TimeText();
  return name;
}

}  // namespace

std::string ExpandTabs(const std::string& text) {
  // Most lines hold no tab; every word of every line passes through here.
  if (text.find('\t') == std::string::npos) return text.substr(0, kMaxLineLength);
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      result.append("   ");
    } else {
      result.push_back(c);
    }
    // A tab adds three characters at once, so the text can pass the limit by up to two; the resize
    // below cuts them off.
    if (result.size() >= kMaxLineLength) break;
  }
  if (result.size() > kMaxLineLength) result.resize(kMaxLineLength);
  return result;
}

std::string TwoDigitText(uint16_t value) {
  std::string digits;
  if (value < 10) digits.push_back('0');
  digits += std::to_string(value);
  return digits;
}

// Every command line is split here once per word asked for, so the usual
// line (no tab) is split in place, without copies.
std::string GetParameter(const std::string& line, int16_t n) {
  std::string_view rest(line);
  if (rest.size() > kMaxLineLength) rest = rest.substr(0, kMaxLineLength);
  // Declared outside the block because rest points into it until the word is copied out.
  std::string expanded;
  if (rest.find('\t') != std::string_view::npos) {
    expanded = ExpandTabs(std::string(rest));
    rest = expanded;
  }
  const size_t first = rest.find_first_not_of(' ');
  // In "  go 5 " the first non-space is at 2 and the last at 5, which leaves the 4 characters "go
  // 5". A blank line gives an empty view, so every word of it is empty.
  rest = first == std::string_view::npos
             ? std::string_view()
             : rest.substr(first, rest.find_last_not_of(' ') - first + 1);
  // Each single space ends a word: in "a  b", with two spaces, word 1 is empty and word 2 is "b".
  // A tab has become three spaces by now, so a "b" after one tab is word 3.
  for (int16_t i = 0; i < n && !rest.empty(); ++i) {
    size_t space = rest.find(' ');
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  size_t space = rest.find(' ');
  const std::string_view word = space == std::string_view::npos ? rest : rest.substr(0, space);
  // Substitution comes after the split, so a file name with spaces stays one word, and a value
  // that itself begins with "@" is not looked up again.
  if (!word.empty() && word[0] == '@') return SubstituteVariable(std::string(word.substr(1)));
  return std::string(word);
}

ParsedNumber ParseNumber(const std::string& word) {
  const size_t length = word.size();
  size_t i = 0;
  // Positions count from 1, which leaves 0 free to mean success: "12x" gives 3.
  auto error = [](size_t position) { return ParsedNumber{0, static_cast<uint16_t>(position + 1)}; };
  while (i < length && word[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  // Hexadecimal after "$" to 32 bits, decimal to 31; an error names the
  // first character that is not a digit or takes the number beyond them.
  const bool hex = i < length && word[i] == '$';
  if (hex) ++i;
  // An empty word, a lone sign or a lone "$" is an error just past its end: "-" gives 2.
  if (i >= length) return error(i);
  uint64_t number = 0;
  const std::string_view digits = std::string_view(word).substr(i);
  const size_t read =
      hex ? ReadHexadecimal(digits, 0xFFFFFFFFu, number) : ReadDecimal(digits, 2147483647u, number);
  if (read < digits.size()) return error(i + read);
  uint32_t value = static_cast<uint32_t>(number);
  // Negating while unsigned avoids signed overflow: "-$80000000" gives -2147483648. Without a
  // sign, "$FFFFFFFF" becomes -1.
  if (negative) value = 0u - value;
  return ParsedNumber{static_cast<int32_t>(value), 0};
}

std::string Word(int16_t n) { return GetParameter(Interp.CommandLine, n); }

// The error position is dropped, so a typed 0 and a bad word look alike; a caller that must tell
// them apart needs ParseNumber.
int32_t NumberWord(int16_t n) { return ParseNumber(Word(n)).Value; }
