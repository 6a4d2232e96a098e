#include "jobs/IdTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

// Random adds and erases of ids drawn from a narrow range (runs of consecutive ids, entries that
// wrap around the table's end, erasures in the middle of runs), each step checked against a
// std::map: every id the map holds is found with its value, and the ids around them are not.
TEST(IdTable, AgreesWithAnOrderedMap)
{
    std::mt19937 random(11);
    platform::TIdTable<int> table;
    std::map<int32_t, int> expected;
    for (int step = 0; step < 40000; ++step) {
        // The range widens and narrows, so the table grows through several sizes.
        const int32_t range = 40 + (step / 4000 % 5) * 400;
        const int32_t id = std::uniform_int_distribution<int32_t>(-range / 2, range / 2)(random);
        if (random() % 3 != 0) {
            table.Add(id, step) = step;
            expected[id] = step;
        } else {
            table.Erase(id);
            expected.erase(id);
        }
        ASSERT_EQ(table.Size(), expected.size()) << "step " << step;
        for (int32_t probe = -range / 2 - 1; probe <= range / 2 + 1; ++probe) {
            const auto found = expected.find(probe);
            const int *value = table.Find(probe);
            if (found == expected.end())
                ASSERT_EQ(value, nullptr) << "step " << step << ", id " << probe;
            else
                ASSERT_TRUE(value && *value == found->second) << "step " << step << ", id " << probe;
        }
    }
}

TEST(IdTable, AddKeepsTheValueOfAnIdItHolds)
{
    platform::TIdTable<int> table;
    EXPECT_EQ(table.Find(5), nullptr);
    table.Erase(5); // nothing to erase in an empty table
    table.Add(5, 1);
    EXPECT_EQ(table.Add(5, 2), 1);
    table.Reserve(1000);
    ASSERT_NE(table.Find(5), nullptr);
    EXPECT_EQ(*table.Find(5), 1);
}
