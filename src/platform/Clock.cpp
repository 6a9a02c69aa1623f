/*
 * Serves the date and the steady time either from the system's clocks or from one shared fake
 * state, which the static methods switch and move by hand.
 */
#include "Clock.h"

#include <ctime>

namespace {
struct ClockState {
  bool fake = false;
  DateTime fakeNow;
  SteadyTime fakeSteady;
};
ClockState& State() {
  static ClockState s;
  return s;
}
// The cast drops what is below a microsecond: 0.0005 ms moves nothing, however often it is
// repeated.
std::int64_t Micros(double millis) { return static_cast<std::int64_t>(millis * 1000.0); }
}  // namespace

std::string DateTime::Format() const {
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  // Division rounds toward zero, so times before 1970 need a step down: -1 micros gives 0, then
  // second -1, while -1000000 is already exact.
  if (micros < 0 && micros % 1000000 != 0) secs -= 1;
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

DateTime Clock::Now() {
  if (State().fake) return State().fakeNow;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return {std::chrono::duration_cast<std::chrono::microseconds>(now).count()};
}
SteadyTime Clock::Steady() {
  if (State().fake) return State().fakeSteady;
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return {std::chrono::duration_cast<std::chrono::microseconds>(now).count()};
}
void Clock::UseFake(DateTime start) {
  State().fake = true;
  State().fakeNow = start;
  State().fakeSteady = {};
}
void Clock::AdvanceFake(double millis) {
  State().fakeNow.micros += Micros(millis);
  State().fakeSteady.micros += Micros(millis);
}
void Clock::JumpFake(double millis) { State().fakeNow.micros += Micros(millis); }
void Clock::UseReal() { State().fake = false; }
