/*
 * Keeps log lines in memory and echoes them to standard error, through one shared state. Info and
 * Detail both end in Keep and differ only in when they echo; a line is kept even when echo is off.
 */
#include "Log.h"

#include <cstdio>

namespace {
struct LogState {
  std::vector<std::string> lines;
  size_t bytes = 0;  // held by `lines`
  bool echo = true;
  bool echoDetails = true;
};
LogState& State() {
  static LogState state;
  return state;
}
constexpr size_t kMaxKept = 20000;
// Replies are logged whole; a peer that sends huge ones must not make the kept lines grow
// without bound.
constexpr size_t kMaxKeptBytes = 16u << 20;
constexpr size_t kMaxKeptLine = 64u << 10;
}  // namespace

namespace {
void Keep(const std::string& line, bool echo) {
  LogState& s = State();
  if (echo) std::fprintf(stderr, "%s\n", line.c_str());
  std::string kept = line.size() > kMaxKeptLine ? line.substr(0, kMaxKeptLine) + " [...]" : line;
  // Checked before adding: at 20000 lines the oldest 10000 go and the new one makes 10001.
  // Dropping half at once spares shifting the whole vector on every later call.
  if (s.lines.size() >= kMaxKept || s.bytes + kept.size() > kMaxKeptBytes) {
    const auto half = s.lines.begin() + static_cast<long>(s.lines.size() / 2);
    for (auto it = s.lines.begin(); it != half; ++it) s.bytes -= it->size();
    s.lines.erase(s.lines.begin(), half);
  }
  s.bytes += kept.size();
  s.lines.push_back(std::move(kept));
}
}  // namespace

void Log::Info(const std::string& line) { Keep(line, State().echo); }
void Log::Detail(const std::string& line) { Keep(line, State().echo && State().echoDetails); }
void Log::SetEchoDetails(bool toStderr) { State().echoDetails = toStderr; }
// This is the live vector, so a later log call can move or drop its elements.
const std::vector<std::string>& Log::Lines() { return State().lines; }
void Log::Clear() {
  State().lines.clear();
  State().bytes = 0;
}
void Log::SetEcho(bool toStderr) { State().echo = toStderr; }
