// JSON text for the documents the tool writes for other programs: quoted
// strings, numbers, objects and arrays, indented two spaces a level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace json {

// Device bytes are not UTF-8: every byte outside printable ASCII becomes
// \u00XX, its code in Latin-1.
std::string Quote(const std::string& text);
std::string Number(uint64_t value);
std::string Bool(bool value);

class JsonObject {
 public:
  explicit JsonObject(int indent) : indent_(indent) {}
  JsonObject& Add(const std::string& key, const std::string& json);
  std::string Text() const;

 private:
  int indent_;
  bool first_ = true;
  std::string text_;
};

// The items one a line, at indent + 2.
std::string Array(const std::vector<std::string>& items, int indent);

}  // namespace json
