/*
 * Turns the system clocks into a local SYSTEMTIME and a bare rising number; only the first differs
 * by platform.
 */
#include "platform/Clock.h"

#include <chrono>

#ifndef _WIN32
#include <ctime>
#endif

namespace platform {

SYSTEMTIME LocalNow()
{
    SYSTEMTIME now{};
#ifdef _WIN32
    GetLocalTime(&now);
#else
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    now.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    now.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    now.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    now.wDay = static_cast<uint16_t>(local.tm_mday);
    now.wHour = static_cast<uint16_t>(local.tm_hour);
    now.wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second may give 60, which becomes 59.
    now.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    now.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
#endif
    return now;
}

uint64_t FineTicks()
{
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace platform
