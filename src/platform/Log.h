#pragma once
#include <string>
#include <vector>

// One line per message, to standard error; the lines are kept so tests can read them back.
class Log {
 public:
  static void Info(const std::string& line);
  static const std::vector<std::string>& Lines();
  static void Clear();
  static void SetEcho(bool toStderr);  // tests keep stderr quiet
};
