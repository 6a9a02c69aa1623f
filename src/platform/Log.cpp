#include "platform/Log.h"

#include <cstdio>

namespace {
struct LogState {
  std::vector<std::string> lines;
  bool echo = true;
};
LogState& State() {
  static LogState state;
  return state;
}
constexpr size_t kMaxKept = 20000;
}  // namespace

void Log::Info(const std::string& line) {
  LogState& s = State();
  if (s.echo) std::fprintf(stderr, "%s\n", line.c_str());
  if (s.lines.size() >= kMaxKept) s.lines.erase(s.lines.begin(), s.lines.begin() + kMaxKept / 2);
  s.lines.push_back(line);
}
const std::vector<std::string>& Log::Lines() { return State().lines; }
void Log::Clear() { State().lines.clear(); }
void Log::SetEcho(bool toStderr) { State().echo = toStderr; }
