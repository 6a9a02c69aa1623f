#pragma once
#include <string>
#include <vector>

// A small streaming JSON writer for the state dump.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(const std::string& key);
  void String(const std::string& s);
  void Null();
  void Bool(bool b);
  void Int(long long v);
  void Number(double v);
  const std::string& Text() const { return out_; }
  static std::string Escape(const std::string& s);

 private:
  void Separator();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};
