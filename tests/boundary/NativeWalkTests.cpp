// The boundary walk in-process: the job list, its job file and the tick as the entry points use
// them, under the sanitizers.
#include "tests/boundary/NativeSession.h"

#include "platform/ExePath.h"
#include "platform/GlobalMem.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

double Seconds(double fallback)
{
    const char *text = std::getenv("BRISVEL_WALK_SECONDS");
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

} // namespace

TEST(BoundaryWalk, SchedulerAndModelAgreeOnEveryWalk)
{
    const long blocksBefore = platform::LiveBlockCount();
    walk::TStats stats;
    const std::string failure = walk::Explore(BOUNDARY_WALKS, Seconds(20), walk::MakeNativeSession,
                                              platform::ExecutableDirectory() + "boundary-walk-failure.walk", &stats);
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(platform::LiveBlockCount(), blocksBefore) << "every block was given back";
    std::printf("%s\n", walk::Summary(stats).c_str());
}
