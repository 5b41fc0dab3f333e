// The lines typed at the prompt, recalled with Up and Down and kept across
// runs in a file of their own (one line each, the newest last, at most
// kMaxLines of them). Without a file the history lives for the run only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class LineHistory {
 public:
  static constexpr size_t kMaxLines = 1000;

  // Keeps the history in this file from now on; its lines are read when the
  // history is first used. An empty path keeps it in memory.
  void UseFile(std::string path);

  // Adds a typed line: blank lines and a repeat of the newest line are not
  // kept. The file is rewritten at once, with the lines other runs have
  // added meanwhile, so that a run that is killed loses nothing.
  void Add(const std::string& line);

  size_t Size();
  const std::string& At(size_t index);  // 0 the oldest

 private:
  void LoadOnce();
  std::vector<std::string> ReadFile(bool& ok);
  void Save(const std::string& line);
  void ReportOnce(const std::string& what, int error);

  std::string path_;
  bool loaded_ = false;
  bool reported_ = false;
  std::vector<std::string> lines_;
};

// $XDG_STATE_HOME/vata/history, else ~/.local/state/vata/history; empty when
// neither gives a place.
std::string DefaultHistoryPath();
