/*
 * Appends JSON text to one string as the calls come in, keeping no tree. Values and keys pass
 * through Separator, which places commas from a stack of one flag per open container. Callers must
 * pair each Begin with its End and give a Key before each value in an object.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

void JsonWriter::Separator() {
  // The value after a key takes no comma: Key a, Int 1, Key b gives {"a":1,"b":.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}
void JsonWriter::BeginObject() {
  Separator();
  out_ += '{';
  first_.push_back(true);
}
void JsonWriter::EndObject() {
  out_ += '}';
  first_.pop_back();
}
void JsonWriter::BeginArray() {
  Separator();
  out_ += '[';
  first_.push_back(true);
}
void JsonWriter::EndArray() {
  out_ += ']';
  first_.pop_back();
}
void JsonWriter::Key(const std::string& key) {
  Separator();
  out_ += Escape(key);
  out_ += ':';
  afterKey_ = true;
}
void JsonWriter::String(const std::string& s) {
  Separator();
  out_ += Escape(s);
}
void JsonWriter::Null() {
  Separator();
  out_ += "null";
}
void JsonWriter::Bool(bool b) {
  Separator();
  out_ += b ? "true" : "false";
}
void JsonWriter::Int(long long v) {
  Separator();
  out_ += std::to_string(v);
}
void JsonWriter::Number(double v) {
  Separator();
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  out_ += buf;
}

std::string JsonWriter::Escape(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  r += '"';
  return r;
}
