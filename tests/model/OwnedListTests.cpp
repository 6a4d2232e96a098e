#include "jobs/OwnedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An item that records its destruction and what its list held at that moment.
struct TProbe;
using TProbeList = platform::TOwnedList<std::unique_ptr<TProbe>>;
struct TProbe {
    int Id;
    std::vector<int> *Log;
    const TProbeList *List;
    ~TProbe()
    {
        Log->push_back(Id);
        EXPECT_FALSE(List->Contains(this)) << "an item is destroyed only after it has left its list";
    }
};

} // namespace

TEST(OwnedList, PositionsOutsideTheListGiveNil)
{
    std::vector<int> log;
    TProbeList list;
    EXPECT_EQ(list.At(0), nullptr);
    list.Append(std::unique_ptr<TProbe>(new TProbe{1, &log, &list}));
    EXPECT_NE(list.At(0), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    EXPECT_EQ(list.At(1), nullptr);
}

TEST(OwnedList, RemovalDestroysOnlyTheGivenItemAfterItLeft)
{
    std::vector<int> log;
    {
        TProbeList list;
        TProbe *a = list.Append(std::unique_ptr<TProbe>(new TProbe{1, &log, &list}));
        list.Append(std::unique_ptr<TProbe>(new TProbe{2, &log, &list}));
        TProbe stranger{9, &log, &list};
        EXPECT_FALSE(list.Remove(&stranger));
        EXPECT_TRUE(list.Remove(a));
        EXPECT_EQ(log, std::vector<int>({1}));
        EXPECT_EQ(list.Count(), 1);
        list.Append(std::unique_ptr<TProbe>(new TProbe{3, &log, &list}));
    }
    // the stranger goes on its own; the list's end destroys what it still holds, last first
    EXPECT_EQ(log, std::vector<int>({1, 9, 3, 2}));
}
