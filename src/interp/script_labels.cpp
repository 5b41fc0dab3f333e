// goto scans from the top of the script by definition, which makes a loop at
// the end of a long script cost the whole file on every pass. The label lines
// and their positions are therefore remembered for as long as the script's
// lines are unchanged (same device, inode, size, change and modification time
// of the file they were read from), and the search gives the same line the
// scan would.
//
// A label line's words can depend on @ variables: "label @mulresult", or a
// word 0 such as "@filename" that reads "label" at the moment of the search.
// Such lines are kept with their text and tested at search time, in file
// order, so that they win over a later plain label exactly as in a scan.
#include "interp/script_labels.h"

#include <sys/stat.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/format.h"
#include "interp/interp_state.h"
#include "interp/words.h"
#include "platform/line_limit.h"

namespace {
using FileIdentity = ScriptFileIdentity;
using LabelIndex = ScriptLabelIndex;

// A file read whole at its opening stays as it was for as long as it is
// open; a streamed one is looked at again.
bool Identify(FileIdentity& identity) {
  struct stat info {};
  if (Interp.ScriptFile.InMemory()) {
    info = Interp.ScriptFile.OpenedStatus();
  } else {
    int descriptor = Interp.ScriptFile.Descriptor();
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return false;
  }
  identity.Device = info.st_dev;
  identity.Inode = info.st_ino;
  identity.Size = info.st_size;
  identity.Modified = info.st_mtim;
  identity.Changed = info.st_ctim;
  return true;
}

bool IsLabelLine(const std::string& line, const std::string& target) {
  return GetParameter(line, 0) == "label" && GetParameter(line, 1) == target;
}

enum class LineKind { NotLabel, PlainLabel, VariableLabel };

// Splits as GetParameter does, but without the substitution, to tell whether
// the line's word 0 or (after "label") word 1 is an @ variable.
LineKind Classify(const std::string& line) {
  std::string text =
      TrimSpaces(ExpandTabs(line.size() > kMaxLineLength ? line.substr(0, kMaxLineLength) : line));
  if (!text.empty() && text[0] == '@') return LineKind::VariableLabel;
  std::string_view view(text);
  if (view.substr(0, view.find(' ')) != "label") return LineKind::NotLabel;
  if (view.size() > 6 && view[6] == '@') return LineKind::VariableLabel;
  return LineKind::PlainLabel;
}

bool Build(const FileIdentity& identity) {
  Interp.Labels = LabelIndex();
  if (!Interp.ScriptFile.Rewind()) return false;
  std::string line;
  while (Interp.ScriptFile.ReadLine(line)) {
    LineKind kind = Classify(line);
    if (kind == LineKind::NotLabel) continue;
    long after = Interp.ScriptFile.Tell();
    if (after < 0) return false;
    if (kind == LineKind::PlainLabel) {
      Interp.Labels.FirstPlain.emplace(GetParameter(line, 1), Interp.Labels.Lines.size());
      Interp.Labels.Lines.push_back({after, std::string()});
    } else {
      Interp.Labels.Variable.push_back(Interp.Labels.Lines.size());
      Interp.Labels.Lines.push_back({after, line});
    }
  }
  Interp.Labels.Identity = identity;
  Interp.Labels.Valid = true;
  return true;
}
}  // namespace

bool ScanForLabel(const std::string& target) {
  if (!Interp.ScriptFile.Rewind()) return false;
  std::string line;
  while (Interp.ScriptFile.ReadLine(line)) {
    if (IsLabelLine(line, target)) return true;
  }
  return false;
}

bool SeekLabel(const std::string& target) {
  FileIdentity identity;
  if (!Identify(identity)) {
    Interp.Labels.Valid = false;
    return ScanForLabel(target);
  }
  if (!(Interp.Labels.Valid && Interp.Labels.Identity == identity) && !Build(identity)) {
    Interp.Labels.Valid = false;
    return ScanForLabel(target);
  }
  size_t found = Interp.Labels.Lines.size();
  auto plain = Interp.Labels.FirstPlain.find(target);
  if (plain != Interp.Labels.FirstPlain.end()) found = plain->second;
  for (size_t variable : Interp.Labels.Variable) {
    if (variable >= found) break;
    if (IsLabelLine(Interp.Labels.Lines[variable].Line, target)) {
      found = variable;
      break;
    }
  }
  if (found == Interp.Labels.Lines.size()) return false;
  return Interp.ScriptFile.Seek(Interp.Labels.Lines[found].After);
}

void ForgetLabels() { Interp.Labels = LabelIndex(); }
