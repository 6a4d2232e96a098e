// What an operation on one job costs must not grow with the job list. Each is timed as a burst on a
// short list and on one a hundred times as long, in the same run; the best times of a few rounds
// are compared, so the test fails on a scan of the list (about a hundredfold) and not on a slow
// machine.
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int ShortList = 1000;
constexpr int LongList = 100 * ShortList;
constexpr int Burst = 1000;
constexpr int Rounds = 3;
// Far below the hundredfold of a scan, well above what a larger working set costs in the caches.
constexpr double MostGrowth = 25;

using TClock = std::chrono::steady_clock;

template <class F> double Seconds(F run)
{
    const auto start = TClock::now();
    run();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

struct TBurstTimes {
    double NewJob = 1e9, GetJobById = 1e9, DeleteJob = 1e9;
};

// One round over a list of `count` jobs: a burst of each operation, each keeping its best time.
void TimeBursts(int count, std::mt19937 &random, TBurstTimes &best)
{
    auto list = std::make_unique<TPelmoraJobList>();
    IJobList *jobs = list->Intf();
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(jobs->NewJob()->GetId());

    best.NewJob = std::min(best.NewJob, Seconds([&] {
        for (int i = 0; i < Burst; ++i)
            jobs->NewJob();
    }));

    std::vector<int32_t> sought(Burst);
    for (int32_t &id : sought)
        id = ids[std::uniform_int_distribution<size_t>(0, ids.size() - 1)(random)];
    int found = 0;
    best.GetJobById = std::min(best.GetJobById, Seconds([&] {
        for (int32_t id : sought)
            found += jobs->GetJobById(id) != nullptr;
    }));
    ASSERT_EQ(found, Burst);

    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<IJob *> leaving;
    for (int i = 0; i < Burst; ++i)
        leaving.push_back(jobs->GetJobById(ids[static_cast<size_t>(i)]));
    best.DeleteJob = std::min(best.DeleteJob, Seconds([&] {
        for (IJob *job : leaving)
            jobs->DeleteJob(job);
    }));
    ASSERT_EQ(jobs->GetCount(), count);
}

TEST(Growth, OneJobsOperationsCostTheSameOnAListAHundredTimesLonger)
{
    std::mt19937 random(20261226);
    TBurstTimes shortList, longList;
    for (int round = 0; round < Rounds; ++round) {
        TimeBursts(ShortList, random, shortList);
        TimeBursts(LongList, random, longList);
    }
    const struct {
        const char *Name;
        double Short, Long;
    } operations[] = {
        {"NewJob", shortList.NewJob, longList.NewJob},
        {"GetJobById", shortList.GetJobById, longList.GetJobById},
        {"DeleteJob", shortList.DeleteJob, longList.DeleteJob},
    };
    for (const auto &operation : operations)
        EXPECT_LE(operation.Long / operation.Short, MostGrowth)
            << operation.Name << ": " << Burst << " calls took " << operation.Short * 1e3 << " ms on " << ShortList
            << " jobs and " << operation.Long * 1e3 << " ms on " << LongList;
}

} // namespace
