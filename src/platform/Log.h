#pragma once
#include <string>
#include <vector>

// One line per message, to standard error; the lines are kept so tests can read them back.
class Log {
 public:
  static void Info(const std::string& line);
  // A line kept like any other but echoed only while details are echoed (the server's replies,
  // which a demo keeps in its log file, off the terminal).
  static void Detail(const std::string& line);
  static void SetEchoDetails(bool toStderr);
  static const std::vector<std::string>& Lines();
  static void Clear();
  static void SetEcho(bool toStderr);  // tests keep stderr quiet
};
