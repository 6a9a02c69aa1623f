#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// A local date and time with microsecond precision.
struct DateTime {
  std::int64_t micros = 0;  // since the Unix epoch, UTC
  bool operator==(const DateTime&) const = default;
  // "yyyy-MM-dd HH:mm:ss" in local time.
  std::string Format() const;
  // this - other, in milliseconds.
  double MillisSince(const DateTime& other) const { return (micros - other.micros) / 1000.0; }
};

// A reading of the steady clock, which never goes back when the date or the time zone is
// changed: lengths of time are measured between two of these, never between two dates.
struct SteadyTime {
  std::int64_t micros = 0;  // since an unspecified start
  bool operator==(const SteadyTime&) const = default;
  // this - other, in milliseconds.
  double MillisSince(const SteadyTime& other) const { return (micros - other.micros) / 1000.0; }
};

// Source of the current date and of the steady time; fake ones can be installed for tests.
class Clock {
 public:
  static DateTime Now();
  static SteadyTime Steady();
  // Both fake clocks stand still until advanced; the steady one starts at 0.
  static void UseFake(DateTime start);
  // Time passes: the date and the steady time both move on.
  static void AdvanceFake(double millis);
  // The date alone is set forward or back, as a person or a network may set a device's clock;
  // the steady time does not move.
  static void JumpFake(double millis);
  static void UseReal();
};
