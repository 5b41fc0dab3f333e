#include "display/json_text.h"

#include <cstdio>

namespace json {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string Number(uint64_t value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "true" : "false"; }

JsonObject& JsonObject::Add(const std::string& key, const std::string& json) {
  text_ += first_ ? "{\n" : ",\n";
  first_ = false;
  text_ += std::string(indent_ + 2, ' ') + Quote(key) + ": " + json;
  return *this;
}

std::string JsonObject::Text() const {
  return first_ ? "{}" : text_ + "\n" + std::string(indent_, ' ') + "}";
}

std::string Array(const std::vector<std::string>& items, int indent) {
  if (items.empty()) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < items.size(); ++i)
    text += std::string(indent + 2, ' ') + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return text + std::string(indent, ' ') + "]";
}

}  // namespace json
