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

// Source of the current time; a fake one can be installed for tests.
class Clock {
 public:
  static DateTime Now();
  static void UseFake(DateTime start);  // time stands still until advanced
  static void AdvanceFake(double millis);
  static void UseReal();
};
