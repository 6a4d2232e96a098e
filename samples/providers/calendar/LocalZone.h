// The platform's rules for local time, applied to instants (seconds since 1970-01-01 UTC): on
// Windows its time zone API, elsewhere the C library (and so the TZ variable).
#pragma once

#include "samples/providers/calendar/Rules.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace calendar {

class TLocalZone {
  public:
    // The zone the system is set to.
    TLocalZone() = default;
#ifdef _WIN32
    // A zone of the given rules.
    explicit TLocalZone(const TIME_ZONE_INFORMATION &rules) : Rules_(rules), HasRules_(true) {}
#endif

    int64_t WallOf(int64_t utcSeconds) const;
    TLocalNow NowAt(int64_t utcSeconds) const;

  private:
#ifdef _WIN32
    TIME_ZONE_INFORMATION Rules_ = {};
    bool HasRules_ = false;
#endif
};

} // namespace calendar
