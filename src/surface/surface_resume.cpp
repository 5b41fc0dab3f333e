/*
 * Reads the JSON report of an earlier surface test back, so that a walk can go on where that one
 * stopped. ReadSurfaceResumePoint loads the file into memory and hands it to
 * ParseSurfaceResumePoint, which has JsonReader build a tree of Json values and then fetches
 * members by key path with WholeAt and StringAt. The tree lives only as long as the parse; what is
 * needed is copied into the point. Keys and words have to be those WriteSurfaceReportJson writes.
 * On failure both functions return false with a text in error, and the point may be half filled.
 */
#include "surface/surface_resume.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/files/file_checks.h"
#include "surface/surface_words.h"

namespace {
// The JSON the report is written in, read into a tree: numbers are kept as
// whole numbers (the report holds no others it needs back).
struct JsonMember;

// Type tells which of the fields holds the value; the others keep their defaults. A value that is
// not an object therefore has no Members, and Find on it finds nothing instead of needing a check
// of the type first.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  bool Truth = false;
  bool Whole = false;  // a number without fraction, sign or exponent
  uint64_t Value = 0;
  std::string Text;
  std::vector<Json> Items;
  // An object's members in their order; a struct of its own rather than a
  // pair, which would need Json complete where it is declared.
  std::vector<JsonMember> Members;

  const Json* Find(const std::string& key) const;
};

struct JsonMember {
  std::string Name;
  Json Value;
};

// Gives the first member of that name if there are several, or nullptr. The pointer leads into the
// tree and is good only while the tree lives unchanged. The definition stands here because the
// loop needs JsonMember complete.
const Json* Json::Find(const std::string& key) const {
  for (const JsonMember& member : Members)
    if (member.Name == key) return &member.Value;
  return nullptr;
}

class JsonReader {
 public:
  // Only a reference is kept, so the text must outlive the reader. One reader serves one document,
  // as at_ moves forward and is not set back.
  explicit JsonReader(const std::string& text) : text_(text) {}
  // Only blanks may follow the value: a text with anything else behind its closing brace is
  // refused.
  bool Document(Json& value) {
    if (!Value(value, 0)) return false;
    Blanks();
    return at_ == text_.size();
  }

 private:
  // Limits the recursion of Value, and with it the stack a deeply nested text can use. The root is
  // at depth 0 and depth 32 is still read; the numbers inside a failing sector's map_cell are at
  // depth 4.
  static constexpr int kDeepest = 32;
  const std::string& text_;
  size_t at_ = 0;

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // Blanks are skipped even when the character does not match, which is harmless as they mean
  // nothing between tokens.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Skips no blanks and needs at_ within the text, which Value has checked. What follows the word
  // is not looked at here: in "truex" the x is left for the caller, which finds no comma or
  // closing bracket.
  bool Word(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // A string's text; \u escapes below 100h are the bytes the report wrote
  // so, others are written as UTF-8.
  bool StringText(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // All four digits must be there before the loop reads them without further checks.
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(text_[at_++]);
            if (d < 0) return false;
            code = code << 4 | static_cast<unsigned>(d);
          }
          if (code < 0x100) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            // Two bytes: 03B1h becomes CEh B1h, the upper five bits in the first and the lower six
            // in the second.
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            // Three bytes of four, six and six bits: 20ACh becomes E2h 82h ACh.
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return false;
      }
    }
    // The text ended inside the string, as in a report that was cut off.
    return false;
  }
  bool NumberValue(Json& value) {
    const size_t start = at_;
    value.Type = Json::Number;
    value.Whole = true;
    uint64_t number = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c >= '0' && c <= '9') {
        // Checked before the digit is added, with room for a 9: the largest number kept is
        // 18446744073709551609. Past that the sum may wrap, which does no harm since Value is then
        // set to 0.
        if (number > (UINT64_MAX - 9) / 10) value.Whole = false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
      } else if (c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        value.Whole = false;
      } else {
        break;
      }
      ++at_;
    }
    value.Value = value.Whole ? number : 0;
    // False when not one character belonged to a number. Value tries this last, so this is also
    // where a character that starts no JSON value is refused.
    return at_ > start;
  }
  bool Value(Json& value, int depth) {
    if (depth > kDeepest) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.Type = Json::Object;
      if (Take('}')) return true;
      do {
        std::string key;
        Blanks();
        if (!StringText(key) || !Take(':')) return false;
        // The member is added first and its value read in place. The reference from back() stays
        // good, since the nested call grows only the vectors of that new value, not this one. The
        // array below does the same.
        value.Members.push_back(JsonMember{std::move(key), Json()});
        if (!Value(value.Members.back().Value, depth + 1)) return false;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.Type = Json::Array;
      if (Take(']')) return true;
      do {
        value.Items.emplace_back();
        if (!Value(value.Items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.Type = Json::String;
      return StringText(value.Text);
    }
    if (Word("true") || Word("false")) {
      value.Type = Json::Bool;
      // Word has moved past the word, so its last two letters tell which it was: "ue" for true,
      // "se" for false.
      value.Truth = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    // Nothing to set: each Json handed in is fresh, and its Type starts as Null.
    if (Word("null")) return true;
    return NumberValue(value);
  }
};

// The whole number at the path of keys, or false.
bool WholeAt(const Json& root, std::initializer_list<const char*> keys, uint64_t& out) {
  const Json* at = &root;
  for (const char* key : keys) {
    at = at->Find(key);
    if (at == nullptr) return false;
  }
  // A fraction, a sign, an exponent or a number too large is refused here. out is written only on
  // success, so a caller may ignore the result and keep its own default.
  if (at->Type != Json::Number || !at->Whole) return false;
  out = at->Value;
  return true;
}

bool StringAt(const Json& root, std::initializer_list<const char*> keys, std::string& out) {
  const Json* at = &root;
  for (const char* key : keys) {
    at = at->Find(key);
    if (at == nullptr) return false;
  }
  if (at->Type != Json::String) return false;
  out = at->Text;
  return true;
}

// Turns SurfaceModeName round by trying each mode, so the words stay in one place. A mode added to
// the enum has to be added to this list, or its reports are refused.
bool ModeNamed(const std::string& name, SurfaceMode& mode) {
  for (SurfaceMode m :
       {SurfaceMode::Verify, SurfaceMode::Read, SurfaceMode::Write, SurfaceMode::Nondestructive}) {
    if (name == SurfaceModeName(m)) {
      mode = m;
      return true;
    }
  }
  return false;
}

// The same for RepairWord, which FailingItem writes as repair; a new outcome must be listed here
// too.
bool RepairNamed(const std::string& name, RepairOutcome& outcome) {
  for (RepairOutcome o : {RepairOutcome::NotWanted, RepairOutcome::RewriteOk,
                          RepairOutcome::RewriteFailed, RepairOutcome::NotDone}) {
    if (name == RepairWord(o)) {
      outcome = o;
      return true;
    }
  }
  return false;
}

// Like the other texts of ParseSurfaceResumePoint it starts with a verb, because
// ReadSurfaceResumePoint puts the file's path in front of it.
constexpr const char* kBroken = "is not a whole surface test's report";
}  // namespace

bool ParseSurfaceResumePoint(const std::string& text, SurfaceResumePoint& point,
                             std::string& error) {
  // Clears what an earlier call left, since Slowest and Failing are only appended to below.
  point = SurfaceResumePoint();
  Json root;
  std::string format, mode;
  if (!JsonReader(text).Document(root) || root.Type != Json::Object ||
      !StringAt(root, {"format"}, format) || format != "vata surface test report") {
    error = kBroken;
    return false;
  }
  // Looked at before the checks below, which would call a null next_sector a broken report. A
  // missing one passes here and is refused there.
  const Json* next = root.Find("next_sector");
  if (next != nullptr && next->Type == Json::Null) {
    error = "holds a test that never began: there is no place to go on from";
    return false;
  }
  // Besides being present, the sectors must be in order: first_sector at most last_sector,
  // last_sector below the card's count, and next_sector not before first_sector.
  if (!StringAt(root, {"drive", "serial"}, point.Serial) ||
      !WholeAt(root, {"tested_geometry", "sectors"}, point.Sectors) ||
      !StringAt(root, {"mode"}, mode) || !ModeNamed(mode, point.Mode) ||
      !WholeAt(root, {"first_sector"}, point.FirstSector) ||
      !WholeAt(root, {"last_sector"}, point.LastSector) ||
      !WholeAt(root, {"next_sector"}, point.NextSector) ||
      !WholeAt(root, {"totals", "defective"}, point.Defective) ||
      !WholeAt(root, {"totals", "repaired"}, point.Repaired) ||
      point.FirstSector > point.LastSector || point.NextSector < point.FirstSector ||
      point.LastSector >= point.Sectors) {
    error = kBroken;
    return false;
  }
  // last_sector is the last one to check and next_sector the first not walked. With 999 as the
  // last, a next of 999 leaves one sector to do and 1000 leaves none.
  if (point.NextSector > point.LastSector) {
    error = "holds a complete test: sectors " + std::to_string(point.FirstSector) + " to " +
            std::to_string(point.LastSector) + " were all tested";
    return false;
  }
  // The result is ignored on purpose: throughput is null when no time was recorded, and the report
  // can still be resumed.
  WholeAt(root, {"throughput", "elapsed_us"}, point.WalkMicros);
  const Json* histogram = root.Find("histogram");
  const Json* slowest = root.Find("slowest_sectors");
  const Json* failing = root.Find("failing_sectors");
  // The exact size matters, as the loop below indexes the array by time class.
  if (histogram == nullptr || histogram->Type != Json::Array ||
      histogram->Items.size() != kTimeClasses || slowest == nullptr ||
      slowest->Type != Json::Array || failing == nullptr || failing->Type != Json::Array) {
    error = kBroken;
    return false;
  }
  for (size_t c = 0; c < kTimeClasses; ++c)
    if (!WholeAt(histogram->Items[c], {"sectors"}, point.Histogram[c])) {
      error = kBroken;
      return false;
    }
  for (const Json& item : slowest->Items) {
    uint64_t lba = 0, micros = 0;
    if (!WholeAt(item, {"lba"}, lba) || !WholeAt(item, {"time_us"}, micros)) {
      error = kBroken;
      return false;
    }
    point.Slowest.push_back(TimedSector{lba, static_cast<uint32_t>(micros)});
  }
  // Each failing sector must lie in the part already walked, from first_sector up to but not
  // including next_sector. A result above FFFFh is refused, so the cast to 16 bits loses nothing.
  for (const Json& item : failing->Items) {
    uint64_t lba = 0, result = 0, micros = 0;
    std::string repair;
    RepairOutcome outcome = RepairOutcome::NotWanted;
    if (!WholeAt(item, {"lba"}, lba) || !WholeAt(item, {"result"}, result) ||
        !WholeAt(item, {"time_us"}, micros) || !StringAt(item, {"repair"}, repair) ||
        !RepairNamed(repair, outcome) || lba < point.FirstSector || lba >= point.NextSector ||
        result > 0xFFFF) {
      error = kBroken;
      return false;
    }
    FailingSector sector{lba, static_cast<uint16_t>(result), static_cast<uint32_t>(micros),
                         outcome};
    // Reports before recovered sectors had none; a recovered one is no
    // defective sector of the earlier part.
    std::string kind;
    sector.Recovered = StringAt(item, {"kind"}, kind) && kind == "recovered";
    uint64_t extended = 0;
    // A null or missing code leaves kNoExtendedError in place.
    if (WholeAt(item, {"extended_error"}, extended) && extended <= 0xFF)
      sector.Extended = static_cast<uint16_t>(extended);
    point.Failing.push_back(sector);
  }
  return true;
}

bool ReadSurfaceResumePoint(const std::string& path, SurfaceResumePoint& point,
                            std::string& error) {
  int reason = 0;
  const int fd = OpenSource(path, true, reason);
  if (fd < 0) {
    error = "--resume: " + (reason < 0 ? path + " " : "cannot read " + path + ": ") +
            FileErrorText(reason);
    return false;
  }
  std::string text;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  // errno is saved before close, which may change it.
  const int readError = got < 0 ? errno : 0;
  close(fd);
  if (readError != 0) {
    error = "--resume: cannot read " + path + ": " + FileErrorText(readError);
    return false;
  }
  if (!ParseSurfaceResumePoint(text, point, error)) {
    error = "--resume: " + path + " " + error;
    return false;
  }
  return true;
}
