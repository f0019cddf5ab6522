/*
 * Puts time and waiting behind an interface, so that callers can run on a clock other than the
 * system's.
 */
#pragma once
#include <cstdint>

namespace tav {

struct LocalTime {
  int year = 1980, month = 1, day = 1;  // full year, 1-12, 1-31
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;           // local date and time
  virtual int64_t MonotonicMs() = 0;     // for measuring waits
  virtual void SleepMs(int ms) = 0;
  // Derived from Now alone: 01:02:03 gives 3600 + 120 + 3 = 3723.
  double SecondsSinceMidnight() {
    LocalTime t = Now();
    return t.hour * 3600.0 + t.minute * 60.0 + t.second;
  }
};

class SystemClock : public Clock {
 public:
  LocalTime Now() override;
  int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
};

}  // namespace tav
