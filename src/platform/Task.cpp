/*
 * Keeps one shared game time, zero until set.
 */
#include "Task.h"

namespace {
double& Now() {
  static double now = 0;
  return now;
}
}  // namespace

// Without the leading `::` this would call itself.
double GameClock::Now() { return ::Now(); }
void GameClock::Set(double seconds) { ::Now() = seconds; }
